// The About box and the instrument's version box.
#pragma once

void aboutqmx();
void comver();
