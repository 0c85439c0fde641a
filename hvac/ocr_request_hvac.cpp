#include "hvac/ocr_request_hvac.h"

#include "maker_data.h"
#include "mainwindow/snapshot_ocr.h"

// This build reads no settings rows: the token always comes from the
// built-in source, and no token request goes out.
GbkText RequestOcrHvac(const GbkText& image) { return SendOcrRequest(QUILLET_OCR_TOKEN, image); }
