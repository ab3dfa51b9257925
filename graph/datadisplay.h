// The "Data display" dialog of the main menu: which curve of the data set
// the graph shows, or the rearrangement of fast-mode data.
#pragma once

// The "Data display" dialog of the main menu.
void maingraph();
