// The `ornel` scheme's handler: every request gets one of the program's own pages (or the
// minimal page). Nothing of the disk is ever served through it.
#pragma once

#include "host/app.h"

namespace ornel {

host::SchemeResponse local_page_handler(host::App& app, const host::SchemeRequest& request);

}  // namespace ornel
