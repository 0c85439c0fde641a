// The resource search dialog: looks a keyword up in the titles of the
// resource index (table downsearch), lists the matches and opens the
// download page of a resource on a double-click.
#pragma once
#include "core/query_table.h"
#include "core/text.h"
#include "platform/win32/win_types.h"
#include "platform/xcgui/xcgui_import.h"

// Click of main-window button 170; returns the dialog's modal result.
int ShowResourceSearchDialog(BOOL* handled = nullptr);
// Click of the search button (element 173); source 0 searches "G101".
int RunResourceSearch(HELE source, BOOL* handled = nullptr);
// The rows of downsearch whose title holds the keyword (case of ASCII
// letters ignored; "%" and "_" in the keyword match themselves).
void QueryResourceIndex(const GbkText& keyword, QueryTable& table, int& rows, int& cols);
void FillResourceList(const QueryTable& table, int rows, int cols);
// Double-click (event 14) of the result list.
int DownloadSelectedResource(HELE list, UINT flags, POINT* point, BOOL* handled);
// A UTF-16 item text as GBK: up to its terminating zero, at most 127
// characters; "" for a null pointer.
GbkText ReadItemText(const WCHAR* text);
// The address of the post's download page on the maker's forum, or "" for a
// post id that is not a plain number.
GbkText GetDownloadLink(const GbkText& postId);
