// The OCR recognition request of the HVAC/power program: always with the
// built-in access token (this build reads no OCR client from its workbook).
#pragma once
#include "core/text.h"

// image: the picture's Base64 text, form-encoded. The reply decoded to GBK, or "".
GbkText RequestOcrHvac(const GbkText& image);
