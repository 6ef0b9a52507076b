// GIF codec: block structure, frame composition and the LZW decoder.
#include "cximage/CxImageGIF.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
constexpr size_t kInputSize = 16383;
constexpr int kMaxCodes = 4096;
constexpr int kErrBadCodeSize = -20;
constexpr int kErrOutOfMemory = -10;

uint32_t BitsForColors(int colors) {
    return colors <= 2 ? 1 : colors <= 16 ? 4 : 8;
}
}  // namespace

CxImageGIF::CxImageGIF() : CxImage(CXIMAGE_FORMAT_GIF) {}

CxImageGIF::~CxImageGIF() {
    std::free(m_input);
    delete m_background;
    delete m_previous;
}

// ---- input ----------------------------------------------------------------

void CxImageGIF::ResetInput() {
    m_inputIndex = 0;
    m_inputFill = 0;
    m_inputEnded = false;
}

// True when unread bytes are buffered, reading the next block when none are.
bool CxImageGIF::FillInput() {
    if (m_inputIndex < m_inputFill) return true;
    if (m_inputEnded) return false;
    m_inputFill = m_stream->Read(m_input, 1, kInputSize);
    m_inputIndex = 0;
    if (m_inputFill == 0) {
        m_inputEnded = true;
        return false;
    }
    return true;
}

int CxImageGIF::GetByte() {
    return FillInput() ? m_input[m_inputIndex++] : -1;
}

size_t CxImageGIF::ReadBytes(uint8_t* out, size_t n) {
    size_t done = 0;
    while (done < n) {
        if (!FillInput()) break;
        const size_t take = std::min(n - done, m_inputFill - m_inputIndex);
        std::memcpy(out + done, m_input + m_inputIndex, take);
        m_inputIndex += take;
        done += take;
    }
    return done;
}

bool CxImageGIF::SkipBytes(size_t n) {
    while (n > 0) {
        if (!FillInput()) return false;
        const size_t take = std::min(n, m_inputFill - m_inputIndex);
        m_inputIndex += take;
        n -= take;
    }
    return true;
}

void CxImageGIF::SkipSubBlocks() {
    for (;;) {
        const int len = GetByte();
        if (len <= 0 || !SkipBytes(size_t(len))) return;
    }
}

bool CxImageGIF::ReadDescriptor(ImageDescriptor* d) {
    uint8_t b[9];
    if (ReadBytes(b, 9) != 9) return false;
    d->left = uint16_t(b[0] | (b[1] << 8));
    d->top = uint16_t(b[2] | (b[3] << 8));
    d->width = uint16_t(b[4] | (b[5] << 8));
    d->height = uint16_t(b[6] | (b[7] << 8));
    d->flags = b[8];
    return true;
}

bool CxImageGIF::ReadExtension() {
    const int label = GetByte();
    if (label < 0) return false;
    bool ok = true;
    if (label == 0xF9) {
        const int size = GetByte();
        uint8_t block[256] = {};
        if (size < 0) return false;
        ok = ReadBytes(block, size_t(size)) == size_t(size);
        if (ok && size >= 4) {
            m_gceFlags = block[0];
            m_gceDelay = uint16_t(block[1] | (block[2] << 8));
            m_gceTransIndex = (m_gceFlags & 1) ? block[3] : -1;
            info.transIndex = m_gceTransIndex;
            info.frameDelay = m_gceDelay;
            info.disposal = uint8_t((m_gceFlags >> 2) & 7);
        }
    } else if (label == 0xFE) {
        const int size = GetByte();
        if (size < 0) return false;
        uint8_t text[256] = {};
        ok = ReadBytes(text, size_t(size)) == size_t(size);
        std::memcpy(m_comment, text,
                    size_t(size) < sizeof(m_comment) - 1 ? size_t(size) : sizeof(m_comment) - 1);
        m_comment[sizeof(m_comment) - 1] = 0;
    } else if (label == 0xFF) {
        const int size = GetByte();
        if (size != 11) return false;
        uint8_t id[11];
        ok = ReadBytes(id, 11) == 11;
        const int sub = ok ? GetByte() : -1;
        if (sub < 0) return false;
        uint8_t data[256] = {};
        ok = ReadBytes(data, size_t(sub)) == size_t(sub);
        if (ok && sub > 2) m_loops = data[1] | (data[2] << 8);
        if (ok && sub == 0) return true;  // that was the terminator
    }
    if (ok) SkipSubBlocks();
    return ok;
}

CxImageGIF::ExtensionState CxImageGIF::SaveExtensionState() const {
    ExtensionState state{m_gceFlags,      m_gceDelay,    m_gceTransIndex, info.transIndex,
                         info.frameDelay, info.disposal, m_loops,         {}};
    std::memcpy(state.comment, m_comment, sizeof(m_comment));
    return state;
}

void CxImageGIF::RestoreExtensionState(const ExtensionState& state) {
    m_gceFlags = state.gceFlags;
    m_gceDelay = state.gceDelay;
    m_gceTransIndex = state.gceTransIndex;
    info.transIndex = state.transIndex;
    info.frameDelay = state.frameDelay;
    info.disposal = state.disposal;
    m_loops = state.loops;
    std::memcpy(m_comment, state.comment, sizeof(m_comment));
}

// ---- frame count ----------------------------------------------------------

// Counts the frames that fit the screen from the read position on, walking
// the block structure as the decode does; a 0 x 0 screen takes the first
// frame's size. What the extensions set is left as the decode had it.
int32_t CxImageGIF::CountFramesFromHere() {
    const ExtensionState saved = SaveExtensionState();
    int32_t count = 0;
    bool interpret = true;
    for (;;) {
        const int c = GetByte();
        if (c < 0) break;
        if (!interpret && c != 0) continue;
        if (c == '!') {
            if (!ReadExtension()) break;
        } else if (c == ';') {
            break;
        } else if (c == ',') {
            ImageDescriptor d;
            if (!ReadDescriptor(&d)) break;
            if (m_screenWidth == 0 && m_screenHeight == 0) {
                m_screenWidth = d.width;
                m_screenHeight = d.height;
            }
            if (d.flags & 0x80) {
                const size_t n = size_t(1) << ((d.flags & 7) + 1);
                if (!SkipBytes(n * 3)) break;
            }
            GetByte();  // minimum code size
            SkipSubBlocks();
            if (d.width && d.height && uint32_t(d.left) + d.width <= m_screenWidth &&
                uint32_t(d.top) + d.height <= m_screenHeight)
                count++;
        } else {
            interpret = c == 0;
        }
    }
    RestoreExtensionState(saved);
    return count;
}

// Counts every frame of the file; the read position stays where it was.
int32_t CxImageGIF::CountAllFrames() {
    const int64_t here = m_stream->Tell() - int64_t(m_inputFill - m_inputIndex);
    m_stream->Seek(m_dataStart, SEEK_SET);
    ResetInput();
    const int32_t count = CountFramesFromHere();
    m_stream->Seek(here, SEEK_SET);
    ResetInput();
    return count;
}

// For a decode that needs the count before it ends: counts now, and tells
// whether the frame asked for is in the file.
bool CxImageGIF::CountFramesNow() {
    if (!m_countKnown) {
        info.numFrames = CountAllFrames();
        m_countKnown = true;
    }
    return info.frame >= 0 && info.frame < info.numFrames;
}

// A failed decode still tells how many frames the file holds; a frame asked
// for beyond them is refused as if before any decoding, so the caller's own
// error text stays.
bool CxImageGIF::Fail() {
    if (!CountFramesNow()) SetLastError(m_callerError);
    return false;
}

// ---- decode ---------------------------------------------------------------

bool CxImageGIF::Decode(CxStream* stream) {
    if (!stream) return false;
    m_stream = stream;
    uint8_t screen[13];
    if (stream->Read(screen, 1, 13) != 13 || std::memcmp(screen, "GIF8", 4) != 0) return false;
    m_screenWidth = uint32_t(screen[6] | (screen[7] << 8));
    m_screenHeight = uint32_t(screen[8] | (screen[9] << 8));
    m_backgroundIndex = screen[11];
    const bool headerOnly = info.escape == -1;
    if (headerOnly && (m_screenWidth || m_screenHeight)) {
        head.biWidth = int32_t(m_screenWidth);
        head.biHeight = int32_t(m_screenHeight);
        info.type = CXIMAGE_FORMAT_GIF;
        return true;
    }
    m_input = static_cast<uint8_t*>(std::malloc(kInputSize + 1));
    if (!m_input) return false;
    if (screen[10] & 0x80) {
        m_hasGlobal = true;
        m_globalCount = 1 << ((screen[10] & 7) + 1);
        if (stream->Read(m_globalTable, 3, size_t(m_globalCount)) != size_t(m_globalCount))
            return false;
    } else {
        m_trueColorPoints++;
    }
    m_dataStart = stream->Tell();
    if (headerOnly) {
        // A 0 x 0 screen takes its first frame's size: report what a full
        // decode would make.
        CountAllFrames();
        head.biWidth = int32_t(m_screenWidth);
        head.biHeight = int32_t(m_screenHeight);
        info.type = CXIMAGE_FORMAT_GIF;
        return true;
    }

    // The frame list of a decode that keeps every frame is sized by the
    // count, and a negative frame needs no decoding to be refused; any other
    // decode counts the frames as it walks them (see after the loop).
    std::memcpy(m_callerError, info.lastError, sizeof(m_callerError));
    if ((info.getAllFrames || info.frame < 0) && !CountFramesNow()) return Fail();

    int32_t frameIndex = 0;
    bool interpret = true;
    bool done = false;
    info.transIndex = -1;
    while (!done) {
        if (info.escape > 0) return Fail();
        const int c = GetByte();
        if (c < 0) break;
        if (!interpret && c != 0) continue;
        if (c == '!') {
            if (!ReadExtension()) break;
        } else if (c == ';') {
            break;
        } else if (c == ',') {
            ImageDescriptor d;
            if (!ReadDescriptor(&d)) break;
            if (m_screenWidth == 0 && m_screenHeight == 0) {
                m_screenWidth = d.width;
                m_screenHeight = d.height;
            }
            const bool fits = d.width && d.height && uint32_t(d.left) + d.width <= m_screenWidth &&
                              uint32_t(d.top) + d.height <= m_screenHeight;
            if (!fits) {
                if (d.flags & 0x80) SkipBytes((size_t(1) << ((d.flags & 7) + 1)) * 3);
                GetByte();
                SkipSubBlocks();
                continue;
            }
            if (!DecodeFrame(d, frameIndex)) return Fail();
            if (info.escape) return Fail();
            if (frameIndex == info.frame) {
                done = true;
            } else {
                frameIndex++;
            }
        } else {
            interpret = c == 0;
        }
    }
    if (!m_countKnown) {
        // The frames walked so far, and those after the one asked for; a
        // walk that fell out of step with the blocks counts the file anew.
        const int32_t walked = frameIndex + (done ? 1 : 0);
        info.numFrames =
            m_countInStep ? walked + (done ? CountFramesFromHere() : 0) : CountAllFrames();
        m_countKnown = true;
        if (info.frame >= info.numFrames) return Fail();
    }

    if (!m_composed || !dib) return Fail();

    // A picture whose indices all fit the last frame's depth takes that
    // depth (a 4-colour file gives a 4-bit image, a 2-colour file 1 bit).
    if (!alpha && head.biBitCount == 8 && m_lastFrameBpp < 8) {
        const uint32_t limit = 1u << m_lastFrameBpp;
        const int32_t width = head.biWidth, height = head.biHeight;
        uint8_t largest = 0;
        for (int32_t y = 0; y < height; y++) {
            const uint8_t* row = info.bits + size_t(y) * info.effWidth;
            for (int32_t x = 0; x < width; x++) largest = row[x] > largest ? row[x] : largest;
        }
        if (largest < limit && (info.transIndex < 0 || uint32_t(info.transIndex) < limit)) {
            CxImage reduced(CXIMAGE_FORMAT_GIF);
            reduced.CopyInfo(*this);
            if (reduced.Create(width, height, m_lastFrameBpp, CXIMAGE_FORMAT_GIF)) {
                reduced.SetPalette(GetPalette(), limit);
                const int perByte = m_lastFrameBpp == 1 ? 8 : 2;
                for (int32_t y = 0; y < height; y++) {
                    const uint8_t* src = info.bits + size_t(y) * info.effWidth;
                    uint8_t* dst = reduced.info.bits + size_t(y) * reduced.info.effWidth;
                    for (int32_t x = 0; x < width; x++) {
                        const int shift = int(m_lastFrameBpp) * (perByte - 1 - x % perByte);
                        dst[x / perByte] = uint8_t(dst[x / perByte] | (src[x] << shift));
                    }
                }
                reduced.info.transIndex = info.transIndex;
                Transfer(reduced, false);
            }
        }
    }
    return true;
}

bool CxImageGIF::DecodeFrame(const ImageDescriptor& d, int frameIndex) {
    if (frameIndex == 0) {
        if (d.width != m_screenWidth && d.height != m_screenHeight) m_trueColorPoints++;
        // A file of one frame never goes to the 24-bit screen: only a file
        // that could needs its count before its first frame.
        if (m_trueColorPoints >= 2 && !CountFramesNow()) return false;
        m_trueColorMode = m_trueColorPoints >= 2 && info.numFrames != 1;
        // Partial frames, each with its own palette: every frame is composed.
        if (m_trueColorMode) info.frame = info.numFrames - 1;
    }

    uint8_t localTable[768];
    const uint8_t* table = nullptr;
    int tableCount = 0;
    if (d.flags & 0x80) {
        tableCount = 1 << ((d.flags & 7) + 1);
        if (ReadBytes(localTable, size_t(tableCount) * 3) != size_t(tableCount) * 3) return false;
        table = localTable;
    } else if (m_hasGlobal) {
        table = m_globalTable;
        tableCount = m_globalCount;
    }
    const uint32_t bpp = BitsForColors(tableCount ? tableCount : 256);

    // The background this frame is composed on, by the previous disposal;
    // it carries this image's settings so the transfer below keeps them.
    auto background = std::make_unique<CxImage>(CXIMAGE_FORMAT_GIF);
    {
        const int32_t ownFrames = info.numFrames;
        background->CopyInfo(*this);
        background->info.numFrames = frames ? 0 : ownFrames;
    }
    if (!m_composed) {
        if (!background->Create(int32_t(m_screenWidth), int32_t(m_screenHeight), 8,
                                CXIMAGE_FORMAT_GIF)) {
            SetLastError(background->GetLastError());
            return false;
        }
        m_firstTransparent = info.transIndex;
        m_restoreIndex = uint8_t(info.transIndex >= 0 ? info.transIndex : m_backgroundIndex);
        // Filled once the frame is decoded: a first frame that draws every
        // pixel leaves none of the fill in view.
    } else if (!MakeBackground(*background)) {
        return false;
    }

    // The frame itself.
    CxImage frame(CXIMAGE_FORMAT_GIF);
    const bool created = frame.Create(d.width, d.height, bpp, CXIMAGE_FORMAT_GIF) != nullptr;
    if (created && table) {
        uint8_t r[256] = {}, g[256] = {}, b[256] = {};
        for (int i = 0; i < tableCount; i++) {
            r[i] = table[i * 3];
            g[i] = table[i * 3 + 1];
            b[i] = table[i * 3 + 2];
        }
        int count = tableCount;
        if (info.transIndex >= 0 && tableCount < 256) {
            for (int i = tableCount; i < 256; i++) r[i] = g[i] = b[i] = 255;
            count = 256;
        }
        frame.SetPalette(uint32_t(count), r, g, b);
    }
    frame.info.transIndex = info.transIndex < int32_t(frame.GetNumColors()) ? info.transIndex : -1;

    m_interlaced = (d.flags & 0x40) != 0;
    m_curLine = 0;
    m_step = 8;
    m_pass = 0;
    m_frameHeight = d.height;
    m_lineOverflow = false;
    int32_t badCodes = 0;
    // A frame that cannot be made is abandoned: its data is stepped over
    // and the screen stays as it was.
    DecodeLzw(created ? &frame : nullptr, d.width, &badCodes);
    // Data that ran on past its end was read up to its terminator: the
    // walk below then reads past it, out of step with the blocks.
    if (m_dataEnded) m_countInStep = false;
    SkipSubBlocks();
    if (info.escape) return false;
    m_prevDisposal = (m_gceFlags >> 2) & 7;
    m_prevArea = d;

    if (created) {
        m_lastFrameBpp = bpp;
        const DecodedFrame decoded(frame);
        // The screen starts in the colour disposal restores, unless the first
        // frame draws every pixel of it; a later frame may go back to that
        // start, so then it is kept.
        const bool keepStart =
            !m_composed && (m_countKnown ? info.numFrames > 1 : info.frame != frameIndex);
        if (!m_composed) {
            const bool covered = decoded.opaque && d.left == 0 && d.top == 0 &&
                                 d.width == m_screenWidth && d.height == m_screenHeight;
            if (keepStart || !covered) {
                background->Clear(m_restoreIndex);
            } else {
                // Only the bytes that pad each row to 4 stay out of view.
                const size_t width = m_screenWidth, stride = background->GetEffWidth();
                for (uint32_t y = 0; y < m_screenHeight && stride > width; y++)
                    std::memset(background->GetBits() + y * stride + width, m_restoreIndex,
                                stride - width);
            }
            // The first frame's palette is the screen's: the colour the
            // screen starts with is the one disposal restores.
            background->SetPalette(frame.GetPalette(), frame.GetNumColors());
            m_restoreColor = background->GetPaletteColor(m_restoreIndex);
            // Kept in these colours: going back to it shows the start.
            if (keepStart) {
                delete m_previous;
                m_previous = new CxImage(*background);
            }
            // Partial frames with palettes of their own are composed in true
            // colour from the start.
            if (m_trueColorMode && !PromoteScreen(*background)) return false;
        }
        if (background->GetBpp() == 24 || !ComposeIndexed(*background, decoded, d)) {
            if (background->GetBpp() != 24 && !PromoteScreen(*background)) return false;
            ComposeTrueColor(*background, decoded, d);
        }
        const int32_t transIndex = background->GetBpp() == 24 ? -1 : m_firstTransparent;
        background->info.transIndex = transIndex;
        background->info.frameDelay = info.frameDelay;
        background->info.disposal = info.disposal;
        Transfer(*background, false);
        info.transIndex = transIndex;
        m_composed = true;
    } else if (!m_composed) {
        return false;
    }

    if (info.getAllFrames && info.numFrames > 0) {
        if (frameIndex == 0 || !frames) {
            const int32_t count = info.numFrames;
            DestroyFrames();
            info.numFrames = count;
            frames = new CxImage*[size_t(count)]();
        }
        // Kept frames share one memory budget with the picture itself, so a
        // long animation on a large screen cannot exhaust memory; frames past
        // the budget are not kept (GetFrame gives null for them).
        const uint64_t frameBytes = GetSize();
        if (frameIndex < info.numFrames && !frames[frameIndex] &&
            m_keptFrameBytes + frameBytes <= CXIMAGE_MAX_MEMORY) {
            CxImage* copy = new CxImage(*this);
            copy->info.getAllFrames = false;
            copy->DestroyFrames();
            if (copy->IsValid()) {
                frames[frameIndex] = copy;
                m_keptFrameBytes += frameBytes;
            } else {
                delete copy;
            }
        }
    }
    // The last frame asked for needs no copy for a frame after it.
    if ((m_prevDisposal == 0 || m_prevDisposal == 1) && frameIndex != info.frame) {
        delete m_previous;
        m_previous = new CxImage(*this);
    }
    return true;
}

// ---- LZW ------------------------------------------------------------------

int CxImageGIF::GetNextCode() {
    static const uint32_t masks[] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F,
                                     0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF, 0x0FFF};
    if (m_dataEnded) return m_endCode;
    auto nextByte = [this]() -> int {
        if (m_blockLeft <= 0) {
            const int len = GetByte();
            if (len < 0) return -1;
            if (len == 0) {
                // The data ended before the end code: end the frame here.
                m_dataEnded = true;
                return -2;
            }
            if (ReadBytes(m_block, size_t(len)) != size_t(len)) return -1;
            m_blockLeft = len;
            m_blockPos = 0;
        }
        m_blockLeft--;
        return m_block[m_blockPos++];
    };
    if (m_bitsLeft == 0) {
        const int b = nextByte();
        if (b == -2) return m_endCode;
        if (b < 0) return b;
        m_currentByte = uint32_t(b);
        m_bitsLeft = 8;
    }
    uint32_t ret = m_currentByte >> (8 - m_bitsLeft);
    while (m_codeSize > m_bitsLeft) {
        const int b = nextByte();
        if (b == -2) return m_endCode;
        if (b < 0) return b;
        m_currentByte = uint32_t(b);
        ret |= m_currentByte << m_bitsLeft;
        m_bitsLeft += 8;
    }
    m_bitsLeft -= m_codeSize;
    return int(ret & masks[m_codeSize]);
}

int CxImageGIF::WriteLine(CxImage* target, uint8_t* line, int32_t length) {
    if (!target || !target->IsValid()) return -1;
    const uint32_t bpp = target->GetBpp();
    // Pack in place for 1 and 4 bits.
    int32_t bytes = length;
    if (bpp == 1) {
        bytes = (length + 7) / 8;
        for (int32_t i = 0; i < bytes; i++) {
            uint8_t v = 0;
            for (int k = 0; k < 8; k++) {
                const int32_t x = i * 8 + k;
                v = uint8_t((v << 1) | (x < length ? (line[x] & 1) : 0));
            }
            line[i] = v;
        }
    } else if (bpp == 4) {
        bytes = (length + 1) / 2;
        for (int32_t i = 0; i < bytes; i++) {
            const uint8_t hi = line[i * 2] & 0x0F;
            const uint8_t lo = i * 2 + 1 < length ? (line[i * 2 + 1] & 0x0F) : 0;
            line[i] = uint8_t((hi << 4) | lo);
        }
    }
    // Never more than the line holds, never more than the row takes.
    const uint32_t copy =
        uint32_t(bytes) < target->GetEffWidth() ? uint32_t(bytes) : target->GetEffWidth();
    const int32_t height = int32_t(target->GetHeight());
    int32_t row;
    if (!m_interlaced) {
        row = height - 1 - m_curLine;
        if (row < 0 || row >= height) return -1;
        std::memcpy(target->GetBits() + size_t(row) * target->GetEffWidth(), line, copy);
        m_curLine++;
        return 0;
    }
    if (m_pass > 3) return -1;
    row = height - 1 - m_curLine;
    if (row >= 0 && row < height)
        std::memcpy(target->GetBits() + size_t(row) * target->GetEffWidth(), line, copy);
    m_curLine += m_step;
    while (m_curLine >= m_frameHeight && m_pass <= 3) {
        if (m_pass > 0) m_step /= 2;
        m_pass++;
        m_curLine = m_step / 2;
        if (m_step < 2) {
            m_pass = 4;
            break;
        }
    }
    return 0;
}

int CxImageGIF::DecodeLzw(CxImage* target, int32_t width, int32_t* badCodes) {
    m_dataEnded = false;
    const int size = GetByte();
    if (size < 0) return size;
    if (size < 2 || size > 9) return kErrBadCodeSize;
    m_codeSize = size + 1;
    m_codeLimit = 1 << m_codeSize;
    m_clearCode = 1 << size;
    m_endCode = m_clearCode + 1;
    m_firstFree = m_nextFree = m_endCode + 1;
    m_blockLeft = 0;
    m_bitsLeft = 0;
    m_dataEnded = false;
    std::memset(m_stack, 0, sizeof(m_stack));
    std::memset(m_suffix, 0, sizeof(m_suffix));
    std::memset(m_prefix, 0, sizeof(m_prefix));

    uint8_t* line = static_cast<uint8_t*>(std::malloc(size_t(width) + 1));
    if (!line) return kErrOutOfMemory;
    *badCodes = 0;
    int32_t filled = 0;
    int oldCode = 0;
    int firstChar = 0;
    int c;
    auto emit = [&](uint8_t v) -> int {
        line[filled++] = v;
        if (filled == width) {
            filled = 0;
            if (WriteLine(target, line, width) < 0) return -1;
        }
        return 0;
    };
    while ((c = GetNextCode()) != m_endCode) {
        if (c < 0) {
            std::free(line);
            return 0;
        }
        if (c == m_clearCode) {
            m_codeSize = size + 1;
            m_nextFree = m_firstFree;
            m_codeLimit = 1 << m_codeSize;
            while ((c = GetNextCode()) == m_clearCode) {
            }
            if (c == m_endCode) break;
            if (c < 0) {
                std::free(line);
                return 0;
            }
            if (c >= m_nextFree) c = 0;
            oldCode = firstChar = c;
            if (emit(uint8_t(c)) < 0) {
                std::free(line);
                return -1;
            }
            continue;
        }
        int code = c;
        int sp = 0;
        if (code >= m_nextFree) {
            if (code > m_nextFree) ++*badCodes;
            code = oldCode;
            m_stack[sp++] = uint8_t(firstChar);
        }
        while (code >= m_firstFree && sp < kMaxCodes) {
            m_stack[sp++] = m_suffix[code];
            code = m_prefix[code];
        }
        if (code >= m_firstFree) code = 0;  // a broken chain ends on a root
        m_stack[sp++] = uint8_t(code);
        if (m_nextFree < m_codeLimit) {
            firstChar = code;
            m_suffix[m_nextFree] = uint8_t(code);
            m_prefix[m_nextFree] = uint16_t(oldCode);
            m_nextFree++;
            oldCode = c;
        }
        if (m_nextFree >= m_codeLimit && m_codeSize < 12) {
            m_codeLimit <<= 1;
            m_codeSize++;
        }
        while (sp > 0) {
            if (emit(m_stack[--sp]) < 0) {
                std::free(line);
                return -1;
            }
        }
    }
    if (filled > 0) WriteLine(target, line, filled);
    std::free(line);
    return 0;
}
