// What the three message dialogs share beyond the skinned dialog: once on
// screen, each tells the message observer what it shows and takes its answer.
#pragma once
#include "app/common/MessageObserver.h"
#include "ui/CSkinDialog.h"

class MessageDialogBase : public CSkinDialog {
    Q_OBJECT
  public:
    using CSkinDialog::CSkinDialog;

    // The title, texts and button captions the dialog shows.
    virtual tw::MessageReport Report() const = 0;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    bool m_bReported = false;
};
