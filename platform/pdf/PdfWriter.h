#pragma once
// The PDF file writer: a Document becomes the bytes of one PDF/A-3b file
// (PDF 1.7) with every font embedded as a subset with its ToUnicode map,
// XMP metadata that agrees with the document information, an sRGB output
// intent, and the embedded files as associated files. The same document
// gives the same bytes.
#include <string>

#include "platform/pdf/PdfPages.h"

namespace qm::pdf {

std::string WritePdf(const Document& p_document);

}  // namespace qm::pdf
