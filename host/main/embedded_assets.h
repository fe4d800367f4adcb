// The embedded front-end, generated at build time from dist/ (host/assets/embed_assets.cpp).
#pragma once

#include "shell/context.h"

namespace host {

const shell::AssetTable& embedded_assets();

}  // namespace host
