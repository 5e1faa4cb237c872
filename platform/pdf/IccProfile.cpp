/*
 * Builds an sRGB ICC profile from first principles and returns the same bytes on every call. The
 * colorant matrix comes from the sRGB primaries and D65 white, adapted to the D50 connection space
 * with the Bradford transform. The transfer curve is sampled into a table shared by all three
 * channels. The tags are packed behind a 128-byte header and a tag table; helpers write big-endian
 * integers and s15Fixed16 numbers.
 */
#include "platform/pdf/IccProfile.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qm::pdf {

namespace {

using Vector = std::array<double, 3>;
using Matrix = std::array<Vector, 3>;

// Row-by-column product. The order of operands matters where the adaptation chain is built.
Matrix Multiply(const Matrix& p_a, const Matrix& p_b) {
    Matrix m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) m[i][j] += p_a[i][k] * p_b[k][j];
    return m;
}

Vector Apply(const Matrix& p_m, const Vector& p_v) {
    Vector r{};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) r[i] += p_m[i][k] * p_v[k];
    return r;
}

// Inverse as the adjugate (the transposed cofactors) divided by the determinant.
Matrix Inverse(const Matrix& p_m) {
    const double a = p_m[0][0], b = p_m[0][1], c = p_m[0][2];
    const double d = p_m[1][0], e = p_m[1][1], f = p_m[1][2];
    const double g = p_m[2][0], h = p_m[2][1], i = p_m[2][2];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    return {{{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
             {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
             {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}}};
}

// Chromaticity to XYZ with Y = 1: X = x / y and Z = (1 - x - y) / y. D65's 0.3127, 0.3290 gives
// about 0.9505, 1, 1.0891.
Vector FromChromaticity(double p_x, double p_y) { return {p_x / p_y, 1.0, (1 - p_x - p_y) / p_y}; }

void Put16(std::string& p_s, uint32_t p_l) {
    p_s.push_back(static_cast<char>((p_l >> 8) & 0xFF));
    p_s.push_back(static_cast<char>(p_l & 0xFF));
}

void Put32(std::string& p_s, uint32_t p_l) {
    Put16(p_s, p_l >> 16);
    Put16(p_s, p_l & 0xFFFF);
}

void PutFixed(std::string& p_s, double p_d) {  // s15Fixed16Number
    Put32(p_s, static_cast<uint32_t>(static_cast<int32_t>(std::lround(p_d * 65536.0))));
}

// The type signature, 4 zero reserved bytes, then three fixed numbers: 20 bytes.
std::string XyzTag(const Vector& p_v) {
    std::string tag = "XYZ ";
    Put32(tag, 0);
    for (double d : p_v) PutFixed(tag, d);
    return tag;
}

// The ASCII count includes the terminating NUL, followed by empty Unicode and ScriptCode parts
// with a fixed 67-byte ScriptCode field. For the 17-character name used below the tag is 108
// bytes.
std::string TextDescription(const std::string& p_sText) {
    std::string tag = "desc";
    Put32(tag, 0);
    Put32(tag, static_cast<uint32_t>(p_sText.size() + 1));
    tag += p_sText;
    tag.push_back('\0');
    Put32(tag, 0);               // Unicode language code
    Put32(tag, 0);               // Unicode count
    Put16(tag, 0);               // ScriptCode code
    tag.push_back('\0');         // ScriptCode count
    tag.append(67, '\0');        // ScriptCode description
    return tag;
}

}  // namespace

std::string SrgbIccProfile() {
    // The sRGB primaries and white point (IEC 61966-2-1), the profile
    // connection space's D50 white, and the Bradford cone response that
    // adapts the colorants from one white to the other, as ICC profiles do.
    const Vector d65 = FromChromaticity(0.3127, 0.3290);
    const Vector d50 = {0.9642, 1.0, 0.8249};
    const Vector primaries[3] = {FromChromaticity(0.64, 0.33), FromChromaticity(0.30, 0.60),
                                 FromChromaticity(0.15, 0.06)};
    Matrix p{};
    // Column j of p is primary j's XYZ.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) p[i][j] = primaries[j][i];
    // Solves p·s = d65, so that RGB (1, 1, 1) lands on the white point.
    const Vector s = Apply(Inverse(p), d65);
    Matrix rgbToXyz{};
    // Scales each primary's column by its s.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rgbToXyz[i][j] = p[i][j] * s[j];
    const Matrix bradford = {{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
    const Vector coneSource = Apply(bradford, d65), coneDestination = Apply(bradford, d50);
    Matrix scale{};
    for (int i = 0; i < 3; ++i) scale[i][i] = coneDestination[i] / coneSource[i];
    // Read right to left: RGB to XYZ, XYZ to cone response, each cone scaled by its D50-to-D65
    // ratio, then back to XYZ. Each column of the result is one primary adapted to D50.
    const Matrix adapted = Multiply(Multiply(Multiply(Inverse(bradford), scale), bradford), rgbToXyz);

    // The transfer curve: linear near black, a 2.4 power above.
    std::string curve = "curv";
    Put32(curve, 0);
    const int points = 1024;
    Put32(curve, points);
    // Sample i is at v = i / 1023. Samples 0 to 41 fall on the linear part (41 / 1023 ≈ 0.0401),
    // and sample 1023 gives 65535.
    for (int i = 0; i < points; ++i) {
        const double v = static_cast<double>(i) / (points - 1);
        const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        Put16(curve, static_cast<uint32_t>(std::lround(linear * 65535.0)));
    }

    // Type signature, reserved bytes, then NUL-terminated ASCII.
    std::string copyright = "text";
    Put32(copyright, 0);
    copyright += "No copyright, use freely";
    copyright.push_back('\0');

    struct Tag {
        const char* signature;
        std::string data;
    };
    // wtpt stores D65 as it is, while the three colorants store their D50-adapted columns.
    std::vector<Tag> tags = {
        {"desc", TextDescription("sRGB IEC61966-2.1")},
        {"cprt", copyright},
        {"wtpt", XyzTag(d65)},
        {"rXYZ", XyzTag({adapted[0][0], adapted[1][0], adapted[2][0]})},
        {"gXYZ", XyzTag({adapted[0][1], adapted[1][1], adapted[2][1]})},
        {"bXYZ", XyzTag({adapted[0][2], adapted[1][2], adapted[2][2]})},
        {"rTRC", curve},
    };
    // The three curves are one: gTRC and bTRC point at rTRC's data.
    const size_t tableSize = 4 + 12 * (tags.size() + 2);
    std::string table, data;
    Put32(table, static_cast<uint32_t>(tags.size() + 2));
    size_t curveOffset = 0;
    for (const Tag& tag : tags) {
        // Offsets count from the start of the profile. Each tag's data is padded to 4 bytes: desc
        // (108 bytes) sits at 240, and cprt (33 bytes, padded to 36) at 348, which puts wtpt at
        // 384.
        const size_t offset = 128 + tableSize + data.size();
        if (std::string(tag.signature) == "rTRC") curveOffset = offset;
        table += tag.signature;
        Put32(table, static_cast<uint32_t>(offset));
        Put32(table, static_cast<uint32_t>(tag.data.size()));
        data += tag.data;
        while (data.size() % 4) data.push_back('\0');
    }
    // These entries repeat rTRC's offset and size rather than adding data.
    for (const char* signature : {"gTRC", "bTRC"}) {
        table += signature;
        Put32(table, static_cast<uint32_t>(curveOffset));
        Put32(table, static_cast<uint32_t>(curve.size()));
    }

    std::string header;
    // The first field is the whole profile's length, header included.
    Put32(header, static_cast<uint32_t>(128 + table.size() + data.size()));
    Put32(header, 0);            // preferred CMM
    Put32(header, 0x02100000);   // version 2.1
    // Device class, colour space and connection space signatures, 4 bytes each.
    header += "mntrRGB XYZ ";
    Put16(header, 1998);         // date of the profile: fixed, as every byte here is
    Put16(header, 2);
    Put16(header, 9);
    Put16(header, 6);
    Put16(header, 49);
    Put16(header, 0);
    header += "acsp";
    Put32(header, 0);            // platform
    Put32(header, 0);            // flags
    Put32(header, 0);            // device manufacturer
    Put32(header, 0);            // device model
    Put32(header, 0);            // device attributes
    // The second half of the 8-byte device attributes field, which keeps the rendering intent at
    // offset 64 and the illuminant at 68.
    Put32(header, 0);
    Put32(header, 0);            // rendering intent: perceptual
    for (double d : d50) PutFixed(header, d);
    Put32(header, 0);            // creator
    // Pads the header out to its fixed 128 bytes, the base that every tag offset counts from.
    header.append(128 - header.size(), '\0');
    return header + table + data;
}

}  // namespace qm::pdf
