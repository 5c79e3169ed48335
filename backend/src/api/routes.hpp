#pragma once
#include <httplib.h>

#include "app/app.hpp"

namespace velmora::api {
/// Mounts every route group (the list is in routes.cpp).
void mount_routes(httplib::Server& server, App& app);
}  // namespace velmora::api
