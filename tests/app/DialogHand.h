// A hand in whatever page dialog (not a message: the observer answers those)
// is on top, for the tests that walk every page's actions. Refusing, it
// closes each one and counts it. Driving, it fills each one in on the way to
// the key, and closes whatever is still open once the key has been reached.
// In the HOTP dialog it has the key generate a seed and closes the dialog once
// the seed is there, or, given a seed, writes that one.
#pragma once
#include <QString>
#include <QTimer>

class CountingPageCalls;

class DialogHand {
  public:
    explicit DialogHand(CountingPageCalls& calls);
    void Refuse();
    // Drives dialogs until the key has seen a call more than `calls`.
    void Drive(int calls);
    int refused = 0;
    // The seed the hand writes in the HOTP dialog; empty: it generates one.
    QString hotpSeed;
    // HOTP dialogs closed with a seed the key generated.
    int seedsGenerated = 0;

    // The PINs it types: the key's, and a new one.
    static const char* const kPin;
    static const char* const kNewPin;

  private:
    enum class Mode { kRefuse, kDrive };
    bool Reached();
    void Act();

    CountingPageCalls& m_calls;
    QTimer m_poll;
    Mode m_mode = Mode::kRefuse;
    int m_reachedAfter = 0;
    bool m_acting = false;
};
