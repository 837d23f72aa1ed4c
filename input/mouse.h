// mouse.h - the mouse record kept current from the event pump, the mouse
// pointer drawn as a sprite, and the joystick that is opened only to be
// reported.
//
// Depends on: the memory image's mouse record (core), the event pump
// (keyboard), the window scale (graphics/video.h), the sprite renderer.
#pragma once

union SDL_Event;

// The screen pixel shown at window pixel (wx, wy): through the view once a
// mode is set for the current screen, else divided by the window scale.
// A point off the picture is clamped to its nearest edge.
void mouse_window_to_game(int wx, int wy, int& gx, int& gy);
// The inverse: the window pixel at the top-left of the area that shows
// screen pixel (gx, gy), so that it maps back to (gx, gy).
void mouse_game_to_window(int gx, int gy, int& wx, int& wy);
// Takes one motion or button event from the pump into the mouse record;
// every other event is left alone.
void mouse_event(const SDL_Event& event);
// Runs the event pump, then keeps the pointer inside the screen.
void readmouse();
// Start-up of the mouse record: pointer at the screen centre, in front of
// everything, at natural size; the other cells keep the program's values.
void mouse_on();
// Keeps the pointer inside the current screen (start-up, a new mode).
void mouse_window();
// The mouse shut-down step.
void mouse_off();

// Draws the pointer into copia as the frame end's mouse item; drawing
// errors are ignored from here on in the frame.
void draw_mouse();
// Records the box of the pointer drawn this frame for the next restore,
// once; nothing when no pointer was drawn.
void record_mouse_box();

// Brings the joystick record up to date (nothing: it is never read).
void read_joy();
// Built-in get_joy_position: axis number on top, result 0.
void get_joy_position();

struct _SDL_Joystick;
// The joystick, when one with a hat is present; null otherwise.
extern _SDL_Joystick* zotjoy;
// Opens joystick 0 and keeps it only when it has a hat; then the gamepad
// mapping (input/gamepad.h) starts.
void open_joystick();
