/*
 * Returns a key's OpenPGP and PIV applets to factory state over an ApduLink, each as a fixed run
 * of APDUs between the card OS's enter and leave commands. Every step goes through Send, which
 * passes a transport error on as it is and, where a step needs 90 00, turns any other status word
 * into a result; the first nonzero result ends a run. The PIV run first answers a challenge with
 * the default management key; only if that fails does it block PIN and PUK and reset the applet
 * before answering again. It then resets, sends the set-key command and writes the default
 * objects.
 */
#include "device/ctap/AppletReset.h"

#include <cstring>

#include "device/DevConvert.h"
#include "device/DevTypes.h"
#include "runtime/KaLog.h"
#include "runtime/crypto/KaCrypto.h"

// Declared in AppletReset.h; PivAnswer encrypts every challenge under it.
const uint8_t PIV_DEFAULT_MGMT_KEY[24] = {0x5c, 0x3a, 0x91, 0xe0, 0x7b, 0x2d, 0x46, 0xf8,
                                          0x5c, 0x3a, 0x91, 0xe0, 0x7b, 0x2d, 0x46, 0xf8,
                                          0x5c, 0x3a, 0x91, 0xe0, 0x7b, 0x2d, 0x46, 0xf8};

// The last two bytes, high byte first: a reply ending 6A 82 gives 0x6A82. A reply under two bytes
// gives 0, which is never 90 00, so Send counts it as a failure wherever 90 00 is needed.
uint16_t ReplyStatusWord(const SecureBytes& reply) {
    if (reply.size() < 2) return 0;
    return static_cast<uint16_t>(reply[reply.size() - 2] << 8 | reply[reply.size() - 1]);
}

namespace {

// The card OS's special mode: enter, leave.
const uint8_t kModeEnter[13] = {0xEE, 0xEE, 0xEE, 0xEE, 0x08, 'K', 'A',
                                'C',  'O',  'S',  0x08, 0x02, 0x01};
const uint8_t kModeLeave[12] = {0xEE, 0xEE, 0xEE, 0xEE, 0x07, 'K', 'A', 'C', 'O', 'S', 0x08, 0x00};
const uint8_t kSelectOpenPgp[11] = {0x00, 0xA4, 0x04, 0x00, 0x06, 0xD2,
                                    0x76, 0x00, 0x01, 0x24, 0x01};
const uint8_t kSelectPiv[16] = {0x00, 0xA4, 0x04, 0x00, 0x0B, 0xA0, 0x00, 0x00,
                                0x03, 0x08, 0x00, 0x00, 0x10, 0x00, 0x01, 0x00};
const uint8_t kTerminateDf[4] = {0x00, 0xE6, 0x00, 0x00};
const uint8_t kActivateFile[4] = {0x00, 0x44, 0x00, 0x00};
const uint8_t kPivChallenge[9] = {0x00, 0x87, 0x03, 0x9B, 0x04, 0x7C, 0x02, 0x81, 0x00};
const uint8_t kPivAppletReset[5] = {0x00, 0xFB, 0x00, 0x00, 0x00};
const uint8_t kPivFinish[5] = {0x00, 0xEE, 0x00, 0x00, 0x00};
// Ends BlockByVerify's loop after 20 tries even when the card never answers with a blocked status
// word.
constexpr int kMaxVerify = 20;
constexpr uint16_t SW_OK = 0x9000;
constexpr uint16_t SW_AUTH_BLOCKED = 0x6983;
constexpr uint16_t SW_NO_TRIES_LEFT = 0x63C0;

// The default PIV objects, each written with PUT DATA.
const uint8_t kPutData0[] = {0x00, 0xDB, 0x3F, 0xFF, 0x0E, 0x5C, 0x03, 0x5F, 0xFF, 0x00,
                             0x53, 0x07, 0x81, 0x05, 0x54, 0x6F, 0x6B, 0x65, 0x6E};
const uint8_t kPutData3[] = {0x00, 0xDB, 0x3F, 0xFF, 0x0F, 0x5C, 0x03, 0x5F, 0xFF, 0x03,
                             0x53, 0x08, 0x81, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t kPutData5[] = {0x00, 0xDB, 0x3F, 0xFF, 0x0A, 0x5C, 0x03, 0x5F,
                             0xFF, 0x05, 0x53, 0x03, 0x82, 0x01, 0x00};
const uint8_t kPutData6[] = {0x00, 0xDB, 0x3F, 0xFF, 0x07, 0x5C,
                             0x03, 0x5F, 0xFF, 0x06, 0x53, 0x00};
const uint8_t kPutData7[] = {0x00, 0xDB, 0x3F, 0xFF, 0x07, 0x5C,
                             0x03, 0x5F, 0xFF, 0x07, 0x53, 0x00};
const uint8_t kPutData8[] = {0x00, 0xDB, 0x3F, 0xFF, 0x07, 0x5C,
                             0x03, 0x5F, 0xFF, 0x08, 0x53, 0x00};
const uint8_t kPutData9[] = {0x00, 0xDB, 0x3F, 0xFF, 0x07, 0x5C,
                             0x03, 0x5F, 0xFF, 0x09, 0x53, 0x00};
const uint8_t kPutData2[] = {0x00, 0xDB, 0x3F, 0xFF, 0x11, 0x5C, 0x03, 0x5F, 0xFF, 0x02, 0x53,
                             0x0A, 0x81, 0x08, 0x6D, 0x73, 0x63, 0x70, 0x00, 0x00, 0x00, 0x00};

// One APDU; a transport error (the link has logged it) or, when required, a
// status word other than 90 00 (logged here) is the result.
uint32_t Send(ApduLink& link, const uint8_t* apdu, uint32_t len, SecureBytes* reply, bool needOk) {
    uint32_t r = link.Apdu(apdu, len, false, reply);
    // Three early returns: the link failed, the caller takes any status word, or the word is 90
    // 00; only the remaining case is logged and mapped.
    if (r != 0 || !needOk || ReplyStatusWord(*reply) == SW_OK) return r;
    KA_LOG_HEX(LOG_LEVEL_ERROR, reply->data(), reply->size());
    r = StatusWordToResult(reply->data(), reply->size32());
    KA_LOG_RESULT(r);
    return r;
}

// Takes the length from the array's type, so the fixed tables are sent without writing their sizes
// out.
template <size_t N>
uint32_t Send(ApduLink& link, const uint8_t (&apdu)[N], SecureBytes* reply, bool needOk) {
    return Send(link, apdu, N, reply, needOk);
}

// VERIFY with a wrong value until the card blocks it, at most 20 times.
uint32_t BlockByVerify(ApduLink& link, uint8_t p2, uint8_t len, uint16_t blocked1,
                       uint16_t blocked2) {
    // VERIFY with the reference in P2 and the value length in Lc; len must be at most 16, the room
    // after the five header bytes.
    uint8_t apdu[5 + 16] = {0x00, 0x20, 0x00, p2, len};
    std::memset(apdu + 5, 0xFF, len);
    SecureBytes reply;
    // Each try takes any status word, since a wrong value is meant to be refused; only a transport
    // error ends the loop with an error, and 20 tries without a blocked word still return 0.
    for (int i = 0; i < kMaxVerify; ++i) {
        uint32_t r = Send(link, apdu, 5u + len, &reply, false);
        if (r != 0) return r;
        const uint16_t sw = ReplyStatusWord(reply);
        if (sw == blocked1 || sw == blocked2) break;
    }
    return 0;
}

// The 8 challenge bytes of a GENERAL AUTHENTICATE reply of the form
// 7C 0A 81 08 + 8 bytes + 90 00; anything else is refused.
uint32_t PivChallenge(ApduLink& link, uint8_t challenge[8]) {
    SecureBytes reply;
    uint32_t r = Send(link, kPivChallenge, &reply, true);
    if (r != 0) return r;
    static const uint8_t kHead[4] = {0x7C, 0x0A, 0x81, 0x08};
    // Exactly 14 bytes: the four-byte head, the 8 challenge bytes and the status word Send has
    // already checked.
    if (reply.size() != 4 + 8 + 2 || std::memcmp(reply.data(), kHead, 4) != 0) {
        KA_LOG_RESULT(DEV_ERR_BAD_REPLY);
        return DEV_ERR_BAD_REPLY;
    }
    std::memcpy(challenge, reply.data() + 4, 8);
    return 0;
}

// The challenge answered with its 3DES under the default key behind the
// given APDU head.
uint32_t PivAnswer(ApduLink& link, const uint8_t* head, uint32_t headLen,
                   const uint8_t challenge[8]) {
    static const uint8_t kZeroIv[8] = {};
    // 17 bytes hold the longest head used here, kAuthenticate's 9, plus the 8-byte answer;
    // kSetKey's 5 leave room to spare.
    uint8_t apdu[9 + 8] = {};  // the longest head and the answer
    if (headLen > sizeof(apdu) - 8) return DEV_ERR_BAD_PARAM;
    std::memcpy(apdu, head, headLen);
    uint32_t outLen = 8;
    // One 8-byte block, zero IV, written straight after the head, so the APDU is headLen + 8
    // bytes: 17 for kAuthenticate, 13 for kSetKey.
    uint32_t r = KaAlgEncryptIv(KA_CIPHER_3DES_3KEY, PIV_DEFAULT_MGMT_KEY, kZeroIv, challenge, 8,
                                apdu + headLen, &outLen);
    if (r != 0) {
        KA_LOG_RESULT(r);
        return r;
    }
    SecureBytes reply;
    return Send(link, apdu, headLen + 8, &reply, true);
}

uint32_t PivSequence(ApduLink& link) {
    SecureBytes reply;
    uint32_t r = Send(link, kSelectPiv, &reply, true);
    if (r != 0) return r;
    static const uint8_t kAuthenticate[9] = {0x00, 0x87, 0x03, 0x9B, 0x0C, 0x7C, 0x0A, 0x82, 0x08};
    uint8_t challenge[8];
    if ((r = PivChallenge(link, challenge)) != 0) return r;
    // Any nonzero result of this first answer, transport error included, takes the blocking path
    // rather than returning.
    if (PivAnswer(link, kAuthenticate, sizeof(kAuthenticate), challenge) != 0) {
        // Not the default key: block PIN and PUK, reset the applet, and
        // authenticate once more with the default key it then has.
        if ((r = BlockByVerify(link, 0x80, 8, SW_AUTH_BLOCKED, SW_NO_TRIES_LEFT)) != 0) return r;
        if ((r = BlockByVerify(link, 0x81, 8, SW_AUTH_BLOCKED, SW_NO_TRIES_LEFT)) != 0) return r;
        if ((r = Send(link, kPivAppletReset, &reply, true)) != 0) return r;
        if ((r = PivChallenge(link, challenge)) != 0) return r;
        if ((r = PivAnswer(link, kAuthenticate, sizeof(kAuthenticate), challenge)) != 0) return r;
    }
    // Runs on both paths, so after the blocking path the applet is reset a second time.
    if ((r = Send(link, kPivAppletReset, &reply, true)) != 0) return r;
    static const uint8_t kSetKey[5] = {0x00, 0xEF, 0x01, 0x9B, 0x08};
    // A fresh challenge for the set-key command; each challenge fetched is answered once.
    if ((r = PivChallenge(link, challenge)) != 0) return r;
    if ((r = PivAnswer(link, kSetKey, sizeof(kSetKey), challenge)) != 0) return r;

    // Only the first 14 bytes are given and the other 112 stay zero; Lc 0x79 is 121, the bytes
    // after the five-byte header.
    uint8_t putData4[126] = {0x00, 0xDB, 0x3F, 0xFF, 0x79, 0x5C, 0x03,
                             0x5F, 0xFF, 0x04, 0x53, 0x72, 0x81, 0x70};
    // Written in the order listed, kPutData2 last; the first refused write ends the run before
    // kPivFinish is sent.
    struct {
        const uint8_t* apdu;
        uint32_t len;
    } const objects[] = {
        {kPutData0, sizeof(kPutData0)}, {kPutData3, sizeof(kPutData3)},
        {putData4, sizeof(putData4)},   {kPutData5, sizeof(kPutData5)},
        {kPutData6, sizeof(kPutData6)}, {kPutData7, sizeof(kPutData7)},
        {kPutData8, sizeof(kPutData8)}, {kPutData9, sizeof(kPutData9)},
        {kPutData2, sizeof(kPutData2)},
    };
    for (const auto& o : objects)
        if ((r = Send(link, o.apdu, o.len, &reply, true)) != 0) return r;
    return Send(link, kPivFinish, &reply, true);
}

uint32_t OpenPgpSequence(ApduLink& link) {
    SecureBytes reply;
    uint32_t r = Send(link, kSelectOpenPgp, &reply, true);
    if (r != 0) return r;
    // Sixteen FF bytes; only 6983 counts as blocked here, so it is passed for both words.
    if ((r = BlockByVerify(link, 0x83, 16, SW_AUTH_BLOCKED, SW_AUTH_BLOCKED)) != 0) return r;
    // TERMINATE DF and ACTIVATE FILE take any status word: only a transport error stops the run.
    if ((r = Send(link, kTerminateDf, &reply, false)) != 0) return r;
    return Send(link, kActivateFile, &reply, false);
}

// Runs a sequence inside the card OS's special mode; the mode is left on
// every way out.
uint32_t InSpecialMode(ApduLink& link, uint32_t (*sequence)(ApduLink&)) {
    SecureBytes reply;
    uint32_t r = Send(link, kModeEnter, &reply, true);
    if (r == 0) r = sequence(link);
    // Sent even when entering failed, and its own result is dropped: the result of entering or of
    // the sequence is what returns.
    link.Apdu(kModeLeave, sizeof(kModeLeave), false, &reply);
    return r;
}

}  // namespace

uint32_t ResetOpenPgpApplet(ApduLink& link) {
    return InSpecialMode(link, OpenPgpSequence);
}

uint32_t ResetPivApplet(ApduLink& link) {
    return InSpecialMode(link, PivSequence);
}

// Each reset runs inside its own enter and leave, so PIV starts afresh whatever OpenPGP left.
uint32_t ResetApplets(ApduLink& link) {
    ResetOpenPgpApplet(link);
    return ResetPivApplet(link);
}
