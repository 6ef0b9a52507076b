// One window that shows every control in every state and every bitmap.
#pragma once
#include <QRect>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/WinTypes.h"

class CButtonEx;

class GalleryWindow : public QWidget {
    Q_OBJECT
  public:
    explicit GalleryWindow(QWidget* parent = nullptr);

    // Puts the controls into the states their captions name (hover, press,
    // selection) by the same events the user's mouse would send.
    void ApplyStates();

    // Where a style's button of a state column sits: styles 0..8, columns
    // normal, hover, pressed, disabled, soft-disabled.
    CButtonEx* StyleButton(int style, int column) const;
    // A bitmap button: skins in the order shown (set PIN first), columns
    // normal, hover, disabled under the pointer.
    CButtonEx* BitmapButton(int skin, int column) const;
    // Where the sample skinned dialog is drawn, in the gallery's coordinates.
    QRect DialogBox() const;

    // Where bitmap resource `id` is drawn, at its own size, in the gallery's
    // coordinates; a null rectangle when the gallery does not show it.
    QRect BitmapBox(UINT id) const;

  private:
    void BuildButtons(int top);
    int BuildLabels(int top);
    void BuildCombos(int left, int top);
    int BuildLists(int top);
    void BuildDialog(int left, int top);
    void BuildArtwork(int top);

    CButtonEx* m_buttons[9][5] = {};
    CButtonEx* m_bitmapButtons[8][3] = {};
    QWidget* m_artwork = nullptr;
    QWidget* m_dialogPanel = nullptr;
    std::vector<std::function<void()>> m_states;
};
