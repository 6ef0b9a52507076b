// The one-button message box of every page: a title, one message (wrapped),
// a small error mark or a larger tip picture, and an OK button. Skinned and
// frameless, dragged by its top band, centred on the main window whichever
// dialog raised it; Enter and Escape leave it open.
#pragma once
#include <QPointer>

#include "app/dialogs/MessageDialogBase.h"

class CButtonEx;
class CXColorStatic;

class CCommonMsg : public MessageDialogBase {
    Q_OBJECT
  public:
    static constexpr UINT kTemplateId = 111;
    enum : int { kIdButton = 1056, kIdTitle = 1058, kIdText = 1059, kIdIconFrame = 1065 };

    explicit CCommonMsg(QWidget* parent);

    void SetTitle(const QString& title) { m_strTitle = title; }
    void SetText(const QString& text) { m_strText = text; }
    // 1: the small error mark (failures); 0: the larger tip picture.
    void SetErrorLayout(int errorLayout) { m_nErrorLayout = errorLayout; }

    tw::MessageReport Report() const override;

  protected:
    bool OnInitDialog() override;
    void OnPaint(QPainter& dc) override;

  private:
    QString m_strTitle;
    QString m_strText;
    CButtonEx* m_btnOk;
    CXColorStatic* m_stcTitle;
    CXColorStatic* m_stcText;
    CXColorStatic* m_stcIconFrame;
    int m_nErrorLayout = 0;
};

// The usual one-button message of a page: `title` and `text`, the error mark
// when `errorLayout` is 1, centred on the main window. While it is open
// `openDialog` (when given) points at it, so that the page can close it when
// the key goes away. Returns how it ended (IDOK, or IDCANCEL when closed).
int ShowCommonMsg(QWidget* parent, const QString& title, const QString& text, int errorLayout,
                  QPointer<QDialog>* openDialog = nullptr);
