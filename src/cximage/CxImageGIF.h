// GIF codec (87a and 89a) with its own LZW decoder: frame composition by
// disposal method, interlace, transparency, one frame or all frames.
#pragma once
#include "cximage/CxImage.h"
#include "cximage/CxIndexRows.h"
#include "cximage/CxStream.h"

class CxImageGIF : public CxImage {
  public:
    CxImageGIF();
    ~CxImageGIF() override;
    bool Decode(CxStream* stream);

    int32_t GetLoops() const { return m_loops; }
    const char* GetComment() const { return m_comment; }

  private:
    struct ImageDescriptor {
        uint16_t left, top, width, height;
        uint8_t flags;
    };

    // A decoded frame as composition reads it: its indices a byte a pixel,
    // which indices it draws (all but the transparent one) and whether it
    // draws every pixel of its rectangle.
    struct DecodedFrame {
        explicit DecodedFrame(const CxImage& frame);
        const CxImage& image;
        CxIndexRows rows;
        int32_t trans;
        bool drawn[256] = {};
        bool opaque = true;
    };

    // What the graphic control, comment and application extensions set.
    struct ExtensionState {
        uint8_t gceFlags;
        uint16_t gceDelay;
        int32_t gceTransIndex;
        int32_t transIndex;
        uint32_t frameDelay;
        uint8_t disposal;
        int32_t loops;
        char comment[256];
    };

    // Buffered input.
    bool FillInput();
    int GetByte();
    void ResetInput();
    size_t ReadBytes(uint8_t* out, size_t n);
    bool SkipBytes(size_t n);
    void SkipSubBlocks();
    bool ReadDescriptor(ImageDescriptor* d);

    bool ReadExtension();
    ExtensionState SaveExtensionState() const;
    void RestoreExtensionState(const ExtensionState& state);

    // Frame count.
    int32_t CountFramesFromHere();
    int32_t CountAllFrames();
    bool CountFramesNow();
    bool Fail();

    bool DecodeFrame(const ImageDescriptor& d, int frameIndex);

    // Composition (CxImageGIFCompose.cpp).
    bool MakeBackground(CxImage& background) const;
    void RestoreBackground(CxImage& screen, const ImageDescriptor& area) const;
    bool ComposeIndexed(CxImage& screen, const DecodedFrame& frame, const ImageDescriptor& d) const;
    bool MapColors(CxImage& screen, const DecodedFrame& frame, const ImageDescriptor& d,
                   uint8_t* map) const;
    void ComposeTrueColor(CxImage& screen, const DecodedFrame& frame,
                          const ImageDescriptor& d) const;
    bool PromoteScreen(CxImage& screen) const;

    // LZW.
    int DecodeLzw(CxImage* target, int32_t width, int32_t* badCodes);
    int GetNextCode();
    int WriteLine(CxImage* target, uint8_t* line, int32_t length);

    CxStream* m_stream = nullptr;
    uint8_t* m_input = nullptr;  // 16383-byte buffer
    size_t m_inputIndex = 0;
    size_t m_inputFill = 0;
    bool m_inputEnded = false;

    // Graphic control.
    uint8_t m_gceFlags = 0;
    uint16_t m_gceDelay = 0;
    int32_t m_gceTransIndex = -1;
    char m_comment[256] = {};
    int32_t m_loops = 0;

    // Screen and palette.
    uint32_t m_screenWidth = 0;
    uint32_t m_screenHeight = 0;
    uint8_t m_backgroundIndex = 0;
    uint8_t m_globalTable[768] = {};
    int m_globalCount = 0;
    bool m_hasGlobal = false;
    int m_trueColorPoints = 0;
    bool m_trueColorMode = false;

    // Frame count: known before the decode only where something needs it
    // then; otherwise the decode counts what it walks and the rest after it.
    int64_t m_dataStart = 0;  // first byte after the screen descriptor and table
    bool m_countKnown = false;
    // False once a frame's data ran on past its end: the decode's walk then
    // no longer follows the block structure the count follows.
    bool m_countInStep = true;
    char m_callerError[256] = {};

    // Interlace state of the frame being written.
    bool m_interlaced = false;
    int32_t m_curLine = 0;
    int32_t m_step = 8;
    int32_t m_frameHeight = 0;
    int32_t m_pass = 0;
    bool m_lineOverflow = false;

    // LZW state.
    int m_codeSize = 0;
    int m_clearCode = 0;
    int m_endCode = 0;
    int m_firstFree = 0;
    int m_nextFree = 0;
    int m_codeLimit = 0;
    int m_blockLeft = 0;
    int m_bitsLeft = 0;
    uint32_t m_currentByte = 0;
    uint8_t m_block[256] = {};
    int m_blockPos = 0;
    bool m_dataEnded = false;
    uint8_t m_stack[4097] = {};
    uint8_t m_suffix[4096] = {};
    uint16_t m_prefix[4096] = {};

    // Composition.
    CxImage* m_background = nullptr;
    CxImage* m_previous = nullptr;
    int32_t m_firstTransparent = -1;
    // The entry the screen starts filled with (the first transparent index,
    // else the background colour) and its colour: disposal 2 restores it.
    uint8_t m_restoreIndex = 0;
    RGBQUAD m_restoreColor{};
    int m_prevDisposal = 0;
    ImageDescriptor m_prevArea{};
    uint32_t m_lastFrameBpp = 8;
    bool m_composed = false;
    uint64_t m_keptFrameBytes = 0;
};
