/*
 * Feeds the frame converter a few bytes for each listed Aravis format constant and compares the
 * output byte for byte. namedFormats_data builds the table and namedFormats runs once per row, so
 * a further format needs a row and no new code. The format numbers come from Aravis and not from
 * the converter, which makes the rows an independent check on its tables. The mode goes with the
 * group: 1 copies 8-bit samples, 0 widens to 16 bits, 2 gives 8-bit RGB and 3 gives expanded YUV.
 */
#include "testkit.h"

#include "gvspconvert.h"

// Its headers name a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <arv.h>
#pragma pop_macro("signals")

// The pixel-format codes of the conversion tables against the GigE Vision
// pixel format names as Aravis's headers define them: each named format
// converts as its name says (significant bits, packing, channel order).

class TstZrGvspPixelFormats : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs this with namedFormats by the _data suffix, so the two have to be renamed
    // together.
    void namedFormats_data();
    void namedFormats();
};

void TstZrGvspPixelFormats::namedFormats_data()
{
    QTest::addColumn<uint>("format");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    const auto hex = [](const char *text) { return QByteArray::fromHex(text); };
    // Fills the first two columns and returns the row, so that the caller streams input and
    // expected after it. The order must follow the addColumn calls, and the cast to uint is there
    // because Qt Test checks the streamed type against the column's.
    const auto row = [](const char *name, ArvPixelFormat format, unsigned mode) -> QTestData & {
        return QTest::newRow(name) << uint(format) << mode;
    };
    // 8 bits: copied in mode 1.
    for (const auto &f : {std::make_pair("MONO_8", ARV_PIXEL_FORMAT_MONO_8),
                          std::make_pair("BAYER_GR_8", ARV_PIXEL_FORMAT_BAYER_GR_8),
                          std::make_pair("BAYER_RG_8", ARV_PIXEL_FORMAT_BAYER_RG_8),
                          std::make_pair("BAYER_GB_8", ARV_PIXEL_FORMAT_BAYER_GB_8),
                          std::make_pair("BAYER_BG_8", ARV_PIXEL_FORMAT_BAYER_BG_8)})
        row(f.first, f.second, 1) << hex("0102FF") << hex("0102FF");
    // 16-bit containers, mode 0: full-scale samples keep the name's bits.
    struct Wide {
        const char *name;
        ArvPixelFormat format;
        // Expected output in hex, low byte first: ten bits of an all-ones container give 0x03FF,
        // written FF03. The packed rows hold two samples here: FFFFFF is 24 bits, or two of 12,
        // hence FF0FFF0F.
        const char *fullScale;
    };
    for (const Wide &w : {Wide{"MONO_10", ARV_PIXEL_FORMAT_MONO_10, "FF03"},
                          Wide{"MONO_12", ARV_PIXEL_FORMAT_MONO_12, "FF0F"},
                          Wide{"MONO_14", ARV_PIXEL_FORMAT_MONO_14, "FF3F"},
                          Wide{"MONO_16", ARV_PIXEL_FORMAT_MONO_16, "FFFF"},
                          Wide{"BAYER_GR_10", ARV_PIXEL_FORMAT_BAYER_GR_10, "FF03"},
                          Wide{"BAYER_RG_10", ARV_PIXEL_FORMAT_BAYER_RG_10, "FF03"},
                          Wide{"BAYER_GB_10", ARV_PIXEL_FORMAT_BAYER_GB_10, "FF03"},
                          Wide{"BAYER_BG_10", ARV_PIXEL_FORMAT_BAYER_BG_10, "FF03"},
                          Wide{"BAYER_GR_12", ARV_PIXEL_FORMAT_BAYER_GR_12, "FF0F"},
                          Wide{"BAYER_RG_12", ARV_PIXEL_FORMAT_BAYER_RG_12, "FF0F"},
                          Wide{"BAYER_GB_12", ARV_PIXEL_FORMAT_BAYER_GB_12, "FF0F"},
                          Wide{"BAYER_BG_12", ARV_PIXEL_FORMAT_BAYER_BG_12, "FF0F"},
                          Wide{"BAYER_GR_16", ARV_PIXEL_FORMAT_BAYER_GR_16, "FFFF"},
                          Wide{"BAYER_RG_16", ARV_PIXEL_FORMAT_BAYER_RG_16, "FFFF"},
                          Wide{"BAYER_GB_16", ARV_PIXEL_FORMAT_BAYER_GB_16, "FFFF"},
                          Wide{"BAYER_BG_16", ARV_PIXEL_FORMAT_BAYER_BG_16, "FFFF"}})
        row(w.name, w.format, 0) << hex("FFFF") << hex(w.fullScale);
    // Two samples in three bytes, mode 0.
    for (const Wide &p : {Wide{"MONO_10_PACKED", ARV_PIXEL_FORMAT_MONO_10_PACKED, "FF03FF03"},
                          Wide{"MONO_12_PACKED", ARV_PIXEL_FORMAT_MONO_12_PACKED, "FF0FFF0F"},
                          Wide{"BAYER_GR_10_PACKED", ARV_PIXEL_FORMAT_BAYER_GR_10_PACKED, "FF03FF03"},
                          Wide{"BAYER_RG_10_PACKED", ARV_PIXEL_FORMAT_BAYER_RG_10_PACKED, "FF03FF03"},
                          Wide{"BAYER_GB_10_PACKED", ARV_PIXEL_FORMAT_BAYER_GB_10_PACKED, "FF03FF03"},
                          Wide{"BAYER_BG_10_PACKED", ARV_PIXEL_FORMAT_BAYER_BG_10_PACKED, "FF03FF03"},
                          Wide{"BAYER_GR_12_PACKED", ARV_PIXEL_FORMAT_BAYER_GR_12_PACKED, "FF0FFF0F"},
                          Wide{"BAYER_RG_12_PACKED", ARV_PIXEL_FORMAT_BAYER_RG_12_PACKED, "FF0FFF0F"},
                          Wide{"BAYER_GB_12_PACKED", ARV_PIXEL_FORMAT_BAYER_GB_12_PACKED, "FF0FFF0F"},
                          Wide{"BAYER_BG_12_PACKED", ARV_PIXEL_FORMAT_BAYER_BG_12_PACKED, "FF0FFF0F"}})
        row(p.name, p.format, 0) << hex("FFFFFF") << hex(p.fullScale);
    // Colour to 8-bit RGB, mode 2: channel order and alpha by name.
    row("RGB_8_PACKED", ARV_PIXEL_FORMAT_RGB_8_PACKED, 2) << hex("010203") << hex("010203");
    // The input bytes differ so that a wrong order shows: blue 01, green 02 and red 03 leave red
    // first.
    row("BGR_8_PACKED", ARV_PIXEL_FORMAT_BGR_8_PACKED, 2) << hex("010203") << hex("030201");
    row("RGBA_8_PACKED", ARV_PIXEL_FORMAT_RGBA_8_PACKED, 2) << hex("01020304") << hex("010203");
    row("BGRA_8_PACKED", ARV_PIXEL_FORMAT_BGRA_8_PACKED, 2) << hex("01020304") << hex("030201");
    // Two pixels in planes 0102, 0304 and 0506. The output takes one byte from each plane per
    // pixel: 01 03 05, then 02 04 06.
    row("RGB_8_PLANAR", ARV_PIXEL_FORMAT_RGB_8_PLANAR, 2) << hex("010203040506") << hex("010305020406");
    // FF03 read low byte first is 0x03FF, and dropping the two lowest bits leaves FF. Equal
    // samples show the scaling but not the channel order.
    row("RGB_10_PACKED", ARV_PIXEL_FORMAT_RGB_10_PACKED, 2) << hex("FF03FF03FF03") << hex("FFFFFF");
    row("RGB_12_PACKED", ARV_PIXEL_FORMAT_RGB_12_PACKED, 2) << hex("FF0FFF0FFF0F") << hex("FFFFFF");
    // The samples 0x000C, 0x0008 and 0x0004 shifted right by two are 3, 2 and 1, and they leave
    // reversed. This row covers scaling and order together.
    row("BGR_10_PACKED", ARV_PIXEL_FORMAT_BGR_10_PACKED, 2) << hex("0C0008000400") << hex("010203");
    row("BGR_12_PACKED", ARV_PIXEL_FORMAT_BGR_12_PACKED, 2) << hex("300020001000") << hex("010203");
    // YUV, mode 3: U Y0 V U Y1 V from the name's order.
    row("YUV_422_PACKED", ARV_PIXEL_FORMAT_YUV_422_PACKED, 3) << hex("10203040") << hex("102030104030");
    // The same pixels as in the row above with luma first, Y0 U Y1 V, so the expected output is
    // identical.
    row("YUV_422_YUYV_PACKED", ARV_PIXEL_FORMAT_YUV_422_YUYV_PACKED, 3) << hex("20104030") << hex("102030104030");
    // Six bytes carry four pixels: U 11, Y 22 and 33, V 44, Y 55 and 66. The one U and V are
    // repeated around each Y.
    row("YUV_411_PACKED", ARV_PIXEL_FORMAT_YUV_411_PACKED, 3) << hex("112233445566")
                                                             << hex("112244113344115544116644");
    row("YUV_444_PACKED", ARV_PIXEL_FORMAT_YUV_444_PACKED, 3) << hex("102030") << hex("102030");
}

void TstZrGvspPixelFormats::namedFormats()
{
    QFETCH(uint, format);
    QFETCH(uint, mode);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    // The size doubles as the capacity passed below, so each row also shows that an exactly
    // fitting buffer is accepted.
    QByteArray output(expected.size(), '\x55');
    QVERIFY(GvspConvertFrame(mode, format, reinterpret_cast<const std::uint8_t *>(input.constData()),
                             std::uint32_t(input.size()), reinterpret_cast<std::uint8_t *>(output.data()),
                             std::uint32_t(output.size())));
    // Compared as hex text so that a failure prints readable bytes.
    QCOMPARE(output.toHex(), expected.toHex());
}

QTEST_APPLESS_MAIN(TstZrGvspPixelFormats)
#include "tst_zr_gvsp_pixelformats.moc"
