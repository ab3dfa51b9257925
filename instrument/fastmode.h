// The fast trigger mode dialog.
#pragma once

void fastmode();
