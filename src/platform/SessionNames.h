// Named system objects (shared memory, the named mutexes and events kept in it, and the private
// runtime folders of lock files and notification sockets) belong to the session, not to the
// user: two sessions of one user, such as two logins or two test runs side by side, never share
// one, while every process of a session (the program, its device link helper, its local server)
// finds the same ones. Every opener of such an object takes its system name from here.
#pragma once

#include <string>

// The rule for what a session is, as a key: the user id with
//   "run:<folder>"  the user's runtime folder, $XDG_RUNTIME_DIR, when it is an absolute path (the
//                   login manager gives one to the user's session; a process started with another
//                   one is in another session);
//   "login:<id>"    otherwise the kernel's login session of the process (/proc/self/sessionid,
//                   inherited by everything started from one login);
//   "user"          otherwise the user alone.
std::string GetSessionKey();
// The two parts of the rule: the runtime folder (normalised, without a trailing '/'; empty when
// $XDG_RUNTIME_DIR is unset or not absolute), and the kernel's login session of the process in
// decimal (empty outside any login session).
std::string GetSessionRuntimeFolder();
std::string GetLoginSessionId();
// Sixteen lower-case hexadecimal digits derived from the session key.
std::string GetSessionTag();
// The shm_open name of the object `name` in this session: "/s<tag>.<name>" (one leading '/' of
// `name` is dropped). Empty for an empty name or one with a further '/' or a NUL, so that no name
// reaches outside the shared memory folder.
std::string SessionObjectName(const std::string& name);
