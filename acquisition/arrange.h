// Rearrangement of fast-mode data.
#pragma once

void arrangedata();
