#pragma once
// The table's environment filled from the session: sizes, asset paths,
// settings and texts, the round's module variables and the stop flag. Every
// hook reads the session when it is called, so language switches and new
// rounds are seen at once. The sound hook is left to the shell.
#include <string>

#include "tessaro/session/session.h"
#include "tessaro/table/table_environment.h"

namespace tessaro {

TableEnvironment table_environment_from(Session& s);

// The picture source of a seat's avatar entry: a web address as it is (an
// avatar kept by the game service), a file name in the avatar folder.
std::string avatar_source(const Session& s, const std::string& name);

}  // namespace tessaro
