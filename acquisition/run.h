// The acquisition run from the operator's Ready to the decoded data.
#pragma once

void runqmx();
