#pragma once
// Before the program's application object exists: when the window (at the desktop's scale)
// would be larger than the screen's available area, the scale Qt draws at is lowered so that
// the whole window fits; Qt then scales the pictures, the outline, the input region and the
// hit-testing alike. A short-lived probe application reads the screen.

namespace tovrik::shell {

// Sets QT_SCALE_FACTOR for the application about to be made; leaves everything as it is when
// the window fits, when no layout loads or when no screen answers.
void fitScaleToScreen(int argc, char** argv);

}  // namespace tovrik::shell
