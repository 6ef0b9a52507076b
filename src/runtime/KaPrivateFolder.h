// A folder no other user can write to, for files that must stay this user's
// own (a lock whose name another user must not be able to take first): the
// user's runtime folder ($XDG_RUNTIME_DIR) when it is the user's own and
// closed to group and others, else $HOME/.cache/tokenwarden, made 0700 when
// missing. Never a folder every user writes to, such as /tmp.
#pragma once
#include <string>

// Where the folder is for this user ("" when there is none: no runtime
// folder and no home). It may not exist yet.
std::string KaPrivateFolderPath();
// Opens the folder (making the cache folder when it is missing), only when
// it is fit: a folder of this user's own, not a link, closed to group and
// others. A descriptor to close, or -1.
int KaOpenPrivateFolder();
// Opens (creating it 0600 when missing) the file `name` in that folder with
// `access` (O_RDONLY or O_RDWR), never through a link, and only a regular
// file of this user's own. A descriptor to close, or -1.
int KaOpenPrivateFile(const char* name, int access);
