// The tab strip, the side-element toggles, keep-on-top, the fixed-text
// buttons, the help and contact links and the QR-code menus.
#pragma once
#include "core/text.h"
#include "platform/xcgui/xcgui_import.h"

// Over the first `count` tab pairs (8; the HVAC/power build has 7).
void SelectTab(HELE tabButton, size_t count = 8);
void SetWindowTopmost(HWINDOW window, bool onTop);
void ShowContactCodeMenu(HELE contactButton, int itemId);
void OffsetRectEdges(int dLeft, int dTop, int dRight, int dBottom, RECT& rect);
int Utf16TextLength(const WCHAR* text);

// The build's links.
GbkText ManualPageUrl();
GbkText ReleaseLogUrl();
GbkText ForumRootPlainUrl();
GbkText ForumRootSecureUrl();
GbkText ForumRootAddress();
GbkText ForumBoard2Url();
GbkText ForumThreadUrl(int thread);
GbkText QqChatUrl();
GbkText QqGroupInviteUrl();
GbkText MailtoUrl();

// Click handlers (kind C, and kind C1 with the element first).
int SelectTabClick(HELE element, BOOL* handled);
int ShowDeprecatedNotice(BOOL* handled);
int ToggleSidePanel(BOOL* handled);
int ToggleFoldingPanel(BOOL* handled);
int ToggleOptionalPanel(BOOL* handled);
int ToggleKeepOnTop(BOOL* handled);
int ShowDevelopmentNotice(BOOL* handled);
int ShowInDevelopmentNotice(HELE element, BOOL* handled);
int DoNothingClick(BOOL* handled);
int OpenForumRootPlain(BOOL* handled);
int OpenQqChat(BOOL* handled);
int OpenQqGroupInvite(BOOL* handled);
int OpenForumBoard(HELE element, BOOL* handled);
int OpenForumHome(HELE element, BOOL* handled);
int OpenChatGroup(HELE element, BOOL* handled);
int OpenManual(HELE element, BOOL* handled);
int OpenForumThread17(HELE element, BOOL* handled);
int OpenForumThread47(HELE element, BOOL* handled);
int OpenReleaseLog(HELE element, BOOL* handled);
int CopyEmailAddress(HELE element, BOOL* handled);
int CopyQqNumber(HELE element, BOOL* handled);
int CopyWechatId(HELE element, BOOL* handled);
int HoverQqButton(HELE element, BOOL* handled);
int LeaveQqButton(HELE element, BOOL* handled);
int HoverWechatButton(HELE element, BOOL* handled);

// Window events of the main window.
int HandleContactMenuSelect(int itemId, BOOL* handled);
int DrawContactMenuItem(HDRAW draw, XMenuDrawItemRecord* item, BOOL* handled);
int DrawContactMenuBackground(HDRAW draw, XMenuDrawBackgroundRecord* record, BOOL* handled);
