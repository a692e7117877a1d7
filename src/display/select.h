// The screen's start and shutdown keep what they found; the display's reset clears it.
#pragma once

void displaySelectReset();
