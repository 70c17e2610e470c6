// The vendor's own texts that a build may change: the technical-support telephone number at
// the end of the message for unexpected load errors. Read by the resource script as well.
#pragma once

#define KORVELIN_SUPPORT_PHONE "(555) 014-2290"
