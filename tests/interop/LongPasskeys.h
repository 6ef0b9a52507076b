// Three passkeys that python-fido2 makes, one of them with a name, display
// name and icon longer than a credential record's field (a key takes them:
// nothing limits them before it), and the check that the device API lists
// all three and can delete the long one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// fido2_ops.py actions after "set:1234": alice and carol plain, dave long.
std::vector<std::string> LongPasskeyActions();
// Lists through the device API handle with PIN 1234: all three, dave's
// texts cut at a character boundary; then deletes dave through it.
void ExpectLongPasskeyListedBesideTheOthers(uint32_t handle);
