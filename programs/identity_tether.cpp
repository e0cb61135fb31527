// tether's name and version.
#include "programs/identity.h"

const char program_name[] = "tether";
const char version_text[] = "tether 0.22 20140720";

// what(1) finds the version in the image.
[[gnu::used]] static const char identification_banner[] = "@(#)tether 0.22 20140720";
