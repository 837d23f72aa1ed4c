// mouse.h - the mouse and joystick records the frame cycle reads.
//
// Depends on: keyboard (the event pump).
#pragma once

// Brings the mouse record up to date; pumps events.
void readmouse();
// Brings the joystick record up to date.
void read_joy();

struct _SDL_Joystick;
// The joystick, when one with a hat is present; null otherwise.
extern _SDL_Joystick* zotjoy;
// Opens joystick 0 and keeps it only when it has a hat.
void open_joystick();
