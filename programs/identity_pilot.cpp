// pilot's name and version.
#include "programs/identity.h"

const char program_name[] = "pilot";
const char version_text[] = "pilot 0.22 20140720_1717";

// what(1) finds the version in the image.
[[gnu::used]] static const char identification_banner[] = "@(#)pilot 0.22 20140720_1717";
