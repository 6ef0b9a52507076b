// The two-button question of the pages: a title, the first of up to three
// text lines, the error mark (unless turned off) and two buttons, the first
// answering IDOK (go on), the second IDCANCEL (stop). Skinned and frameless,
// dragged by its top band, placed like the one-button message; Enter and
// Escape leave it open.
#pragma once
#include "app/dialogs/MessageDialogBase.h"

class CButtonEx;
class CXColorStatic;

class CPostMsg : public MessageDialogBase {
    Q_OBJECT
  public:
    static constexpr UINT kTemplateId = 108;
    enum : int {
        kIdTitle = 1028,
        kIdIconFrame = 1029,
        kIdText = 1030,
        kIdFirst = 1031,
        kIdSecond = 1032,
        kIdSpare1 = 1033,
        kIdSpare2 = 1034,
    };

    explicit CPostMsg(QWidget* parent);

    // The question; only the first line is shown.
    void SetText(const QString& line1, const QString& line2 = QString(),
                 const QString& line3 = QString());
    void SetTitle(const QString& title) { m_strTitle = title; }
    void SetButtons(const QString& first, const QString& second);
    // 1 (default): the error mark beside the text; 0: no mark, the text
    // moves left and the title turns blue.
    void SetShowIcon(int showIcon) { m_bShowIcon = showIcon; }

    tw::MessageReport Report() const override;

  protected:
    bool OnInitDialog() override;
    void OnPaint(QPainter& dc) override;

  private:
    CXColorStatic* m_stcTitle;
    CXColorStatic* m_stcText;
    CXColorStatic* m_stcSpare1;
    CXColorStatic* m_stcSpare2;
    CXColorStatic* m_stcIconFrame;
    CButtonEx* m_btnFirst;
    CButtonEx* m_btnSecond;
    QString m_strLines[3];
    QString m_strTitle = QStringLiteral("Warning");
    QString m_strFirst = QStringLiteral("OK");
    QString m_strSecond = QStringLiteral("Cancel");
    int m_bShowIcon = 1;
};
