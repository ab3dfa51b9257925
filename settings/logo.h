// The maker's logo, drawn on the graphics screen at start-up.
#pragma once

// Draws the logo in five stages on the 640 x 350 screen and leaves it
// showing; a key waiting after one of the first four stages ends the drawing
// there and sets logoskipped to -1.
void kstlogo();
