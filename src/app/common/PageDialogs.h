// A page's modal dialogs run as its open dialogs, so that the key's removal
// closes them (OpenDialogs.h). The message dialogs run this way are in
// PageMessages.h.
#pragma once

class CSkinDialog;
class OpenDialogs;

// Runs `dialog` modally as one of `open`; how it ended.
int RunPageDialog(OpenDialogs& open, CSkinDialog& dialog);
