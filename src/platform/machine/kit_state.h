// The kit's own state, for the machine's start and for tests.
#pragma once

void kitReset();

// The kit's note of whether the text screen is shown.
bool kitTextShownNote();
