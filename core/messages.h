// messages.h - the run-time's own texts, as code page 850 bytes.
//
// Every message the player can see lives here once. Accented letters are
// written as their code page 850 bytes: \xa0 a-acute, \x82 e-acute,
// \xa1 i-acute, \xa2 o-acute, \xa3 u-acute, \xa4 n-tilde.
#pragma once

namespace msg {
// Start-up.
inline constexpr char banner[] = "ZOT32RUN 1.0 - run-time for ZOT32 games\n";
inline constexpr char needs_exe[] = "Error: Needs a ZOT32RUN executable to load.\n";
inline constexpr char file_not_found[] = "Error: FILE NOT FOUND.";
inline constexpr char bad_kind[] = "Error: %d %d Needs a ZOT32RUN executable to load.";
inline constexpr char bad_image[] = "Error: Corrupt program image (%s).\n";

// Fatal errors by code.
inline constexpr const char* fatal[] = {
    "",                             // 0: silent
    "Out of memory!",               // 1
    "Too many process!",            // 2
    "Stack overflow!",              // 3
    "DLL not found!",               // 4
    "System font file missed!",     // 5
    "System graphic file missed!",  // 6
};
inline constexpr char fatal_other[] = "Internal error!";

// The lines the ways out print around those texts, and SDL's refusal.
inline constexpr char fatal_line[] = "Error: %s";
inline constexpr char runtime_line[] = "ZOT Execution error: %s (%s)";  // the message, the built-in
inline constexpr char runtime_line_bare[] = "ZOT Execution error: %s";  // outside a built-in
inline constexpr char error_number_line[] = "error %d\n";
inline constexpr char sdl_no_start[] = "Error: SDL could not start: %s\n";

// Run-time errors of the interpreter and the core built-ins.
inline constexpr char bad_process[] = "Se intent\xa2 acceder a un proceso inv\xa0lido.";
inline constexpr char bad_key[] = "Llamada a key() con un c\xa2" "digo de tecla inexistente.";
inline constexpr char bad_button[] = "N\xa3mero de bot\xa2n incorrecto (debe estar entre 0 y 3).";
inline constexpr char zot_error[] = "ZOT ERROR\n";

// Faults of a damaged program image found while it runs.
inline constexpr char bad_address[] = "Se intent\xa2 acceder fuera de la memoria.";
inline constexpr char bad_jump[] = "Se intent\xa2 ejecutar c\xa2" "digo fuera de la memoria.";
inline constexpr char stack_empty[] = "Se intent\xa2 sacar un valor de la pila vac\xa1" "a.";
inline constexpr char bad_text[] = "Texto fuera de la memoria.";
}  // namespace msg

namespace msg {
// Saving and loading blocks of memory.
inline constexpr char save_outside[] = "Se intent\xa2 escribir un bloque fuera de la memoria.";
inline constexpr char load_outside[] = "Se intent\xa2 leer fuera de la memoria.";
inline constexpr char load_no_open[] = "No se pudo abrir el archivo para lectura.";
inline constexpr char load_no_read[] = "No se pudo leer el archivo.";
}  // namespace msg

namespace msg {
// Palettes and the video mode.
inline constexpr char pal_not_found[] = "No se pudo cargar la paleta, archivo no encontrado.";
inline constexpr char pal_invalid[] = "Se intent\xa2 cargar un archivo de paleta inv\xa0lido.";
inline constexpr char pal_table_outside[] = "Direcci\xa2n de la tabla de paleta fuera de la memoria.";
inline constexpr char bad_mode[] = "Modo de v\xa1" "deo inv\xa0lido (ancho entre 1 y 32767, alto entre 1 y 999).";
}  // namespace msg

namespace msg {
// Fonts and texts.
inline constexpr char fnt_not_found[] = "No se pudo cargar el fuente, archivo no encontrado.";
inline constexpr char fnt_invalid[] = "Se intent\xa2 cargar un archivo de fuente no v\xa0lido.";
inline constexpr char fnt_too_many[] = "Se han cargado demasiados fuentes de letras.";
inline constexpr char fnt_no_memory[] = "No hay memoria suficiente para ejecutar el juego.";
inline constexpr char txt_bad_font[] = "C\xa2" "digo identificador de fuente de letras inv\xa0lido.";
inline constexpr char txt_bad_centring[] = "C\xa2" "digo de centrado de texto inv\xa0lido.";
inline constexpr char txt_bad_id[] = "Indentificador de texto no v\xa0lido.";
inline constexpr char txt_too_many[] = "Hay demasiados textos activos en el programa.";
}  // namespace msg

namespace msg {
// FLI/FLC animations: the built-ins' errors, then the player's own lines.
inline constexpr char fli_not_found[] = "No se pudo cargar FLI/FLC, archivo no encontrado.";
inline constexpr char fli_no_start[] = "No se pudo iniciar la animaci\xa2n solicitada.";
inline constexpr char fli_loaded[] = "Loaded %s\n";
inline constexpr char fli_frames[] = "Frames: %d\n";
inline constexpr char fli_wrong_header[] = "Wrong header";
inline constexpr char fli_seek_failed[] = "Fseek read failed";
inline constexpr char fli_realloc_failed[] = "Realloc failed: %d\n";
inline constexpr char fli_cant_read[] = "Can't read flx file";
inline constexpr char fli_unknown_chunk[] = "Ieek an non implemented chunk type: %d\n";
inline constexpr char fli_frame_failure[] = "Frame failure -- corrupt file?";
}  // namespace msg

namespace msg {
// Sound effects: start-up of the mixer, loading, the wrapping of bare PCM
// data, and what the run-time refuses to hand to the mixer's loader.
inline constexpr char mix_init_error[] = "Mix_Init error: %s\n";
inline constexpr char audio_init_error[] = "Unable to initialize audio: %s\n";
inline constexpr char mix_load_wav[] = "Mix_LoadWAV: %s\n";
inline constexpr char pcm_failed[] = "failed: err %d\n";
inline constexpr char pcm_not_loaded[] = "No se pudo cargar el efecto de sonido.";
inline constexpr char pcm_write_failed[] = "...Error\n";
inline constexpr char pcm_short_read[] = "\n\nError: %zu %zu No se pudo leer el archivo.\n";
inline constexpr char pcm_no_memory[] = "\n\nError: Memoria insuficiente.\n";
inline constexpr char wav_chunk_overrun[] = "WAV chunk runs past the end of the file";
inline constexpr char wav_short_format[] = "WAV format chunk too short";
inline constexpr char wav_no_block[] = "WAV block size 0";
// ADPCM data the mixer's decoders would fail on, in their own words (they
// lose their input or output buffer when they fail).
inline constexpr char wav_ms_short[] = "Unexpected chunk length for a MS ADPCM decoder";
inline constexpr char wav_ms_predictor[] = "Invalid predictor value for a MS ADPCM decoder";
inline constexpr char wav_ima_short[] = "Unexpected chunk length for an IMA ADPCM decoder";
inline constexpr char wav_ima_channels[] = "IMA ADPCM decoder can only handle 2 channels";
inline constexpr char wav_bad_channels[] = "Unsupported number of WAV channels";
inline constexpr char wav_bad_rate[] = "Unsupported WAV sample rate";
inline constexpr char wav_too_long[] = "Sound too long";
}  // namespace msg
