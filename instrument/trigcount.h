// The trigger counter dialog.
#pragma once

void comrct();
