#include "mainwindow/tab_strip.h"

#include "core/program_state.h"
#include "core/ui_helpers.h"
#include "maker_data.h"
#include "mainwindow/viewer_commands.h"
#include "platform/win32/message_box.h"
#include "platform/win32/windows.h"

namespace {

const int kQqMenuItem = 202031101;
const int kWechatMenuItem = 202031102;

void CopyQqAndOpenChat() {
  SetClipboardText(QUILLET_MAKER_QQ);
  SetStatusText("QQ号码已复制到剪贴板。");
  ShellOpen(QqChatUrl());
}

void CopyWechat() {
  SetClipboardText(QUILLET_MAKER_WECHAT);
  SetStatusText(GbkText(QUILLET_MAKER_WECHAT_NAME) + " 微信号：" + QUILLET_MAKER_WECHAT + "，已复制到剪贴板中。");
}

void Toggle(KitHandle element, bool foldingGap) {
  if (XEle_IsShow(element)) {
    XEle_ShowEle(element, FALSE);
    if (foldingGap) XEle_SetLayoutWidth(g_state->foldingPanelGap, XC_LAYOUT_SIZE_FIXED, 30);
  } else {
    XEle_ShowEle(element, TRUE);
    if (foldingGap) XEle_SetLayoutWidth(g_state->foldingPanelGap, XC_LAYOUT_SIZE_FIXED, 10);
  }
  XWnd_AdjustLayout(g_state->mainWindow);
  XEle_RedrawEle(element, FALSE);
  XWnd_RedrawWnd(g_state->mainWindow, TRUE);
}

void DrawMenuText(HDRAW draw, const char* text, const RECT& rect, int style) {
  HFONTX font = XFont_Create2(WideText(AnsiToUtf16("微软雅黑")), 10, style);
  XDraw_SetFontX(draw, font);
  ByteSet wide = AnsiToUtf16(text);
  XDraw_DrawText(draw, WideText(wide), Utf16TextLength(WideText(wide)), &rect);
}

}  // namespace

GbkText ManualPageUrl() { return GbkText(QUILLET_MAKER_WEBSITE) + "/docs/quillet"; }
GbkText ReleaseLogUrl() { return GbkText(QUILLET_MAKER_WEBSITE) + "/docs/quillet/release-log"; }
GbkText ForumRootPlainUrl() { return GbkText("http://") + QUILLET_MAKER_FORUM; }
GbkText ForumRootSecureUrl() { return GbkText("https://") + QUILLET_MAKER_FORUM + "/"; }
GbkText ForumRootAddress() { return GbkText("https://") + QUILLET_MAKER_FORUM; }
GbkText ForumBoard2Url() { return ForumRootAddress() + "/forum-2-1.html"; }
GbkText ForumThreadUrl(int thread) { return ForumRootAddress() + "/thread-" + std::to_string(thread) + "-1-1.html"; }
GbkText QqChatUrl() {
  return GbkText("tencent://message/?uin=") + QUILLET_MAKER_QQ + "&uin=&site=qq&menu=yes";
}
GbkText QqGroupInviteUrl() {
  return GbkText("https://") + QUILLET_CHAT_HOST + "/wpa/qunwpa?idkey=" + QUILLET_MAKER_QQ_GROUP_KEY;
}
GbkText MailtoUrl() { return GbkText("mailto:") + QUILLET_MAKER_EMAIL; }

void SelectTab(HELE tabButton, size_t count) {
  for (size_t i = 0; i < count && i < g_state->tabButtons.size(); ++i) {
    bool chosen = g_state->tabButtons[i] == tabButton;
    XEle_SetTextColor(g_state->tabButtons[i], chosen ? MakeRgb(0, 0, 0) : MakeRgb(255, 255, 255), 255);
    XEle_ShowEle(g_state->tabPanels[i], chosen ? TRUE : FALSE);
  }
  XEle_RedrawEle(g_state->tabPanelArea, TRUE);
}

void SetWindowTopmost(HWINDOW window, bool onTop) {
  SetWindowPos(XWnd_GetHWND(window), onTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE);
}

void OffsetRectEdges(int dLeft, int dTop, int dRight, int dBottom, RECT& rect) {
  rect.left += dLeft;
  rect.top += dTop;
  rect.right += dRight;
  rect.bottom += dBottom;
}

int Utf16TextLength(const WCHAR* text) {
  int n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

void ShowContactCodeMenu(HELE contactButton, int itemId) {
  if (itemId == kQqMenuItem) SetStatusText("可扫描二维码添加QQ好友，点击QQ图标可复制QQ号。");
  RECT button{};
  XEle_GetWndClientRect(contactButton, &button);
  HMENUX menu = XMenu_Create();
  g_state->popupMenu = menu;
  XMenu_EnableDrawItem(menu, TRUE);
  XMenu_EnableDrawBackground(menu, TRUE);
  XMenu_AddItem(menu, itemId, WideText(AnsiToUtf16("该菜单项没有意义，用来弹出二维码的。")), 0, 0);
  XMenu_SetItemHeight(menu, 300);
  HWND window = XWnd_GetHWND(g_state->mainWindow);
  WindowBounds bounds = GetWindowBounds(window);
  XMenu_SetAutoDestroy(menu, TRUE);
  XMenu_Popup(menu, window, bounds.left + button.left, bounds.top + button.bottom + 1, 0, 0);
}

int SelectTabClick(HELE element, BOOL*) {
  SelectTab(element);
  return 0;
}

int ShowDeprecatedNotice(BOOL*) {
  MessageBoxA(0, "该功能被废弃。", nullptr, MB_OK | MB_TASKMODAL);
  return 0;
}

int ToggleSidePanel(BOOL*) {
  Toggle(g_state->sidePanel, false);
  return 0;
}

int ToggleFoldingPanel(BOOL*) {
  Toggle(g_state->foldingPanel, true);
  return 0;
}

int ToggleOptionalPanel(BOOL*) {
  Toggle(g_state->optionalPanel, false);
  return 0;
}

int ToggleKeepOnTop(BOOL*) {
  HELE box = XC_GetObjectByID(g_state->mainWindow, 32);
  SetWindowTopmost(g_state->mainWindow, !XBtn_IsCheck(box));
  return 0;
}

int ShowDevelopmentNotice(BOOL*) {
  SetStatusText("开发测试时使用。无具体功能。");
  return 0;
}

int ShowInDevelopmentNotice(HELE, BOOL*) {
  SetStatusText("开发中。");
  return 0;
}

int DoNothingClick(BOOL*) { return 0; }

int OpenForumRootPlain(BOOL*) {
  ShellOpen(ForumRootPlainUrl());
  return 0;
}

int OpenQqChat(BOOL*) {
  ShellOpen(QqChatUrl());
  return 0;
}

int OpenQqGroupInvite(BOOL*) {
  ShellOpen(QqGroupInviteUrl());
  return 0;
}

int OpenForumBoard(HELE, BOOL*) {
  ShellOpen(ForumBoard2Url());
  SetStatusText("为了得到更好的使用体验，请确保您使用的是最新版本。");
  SetClipboardText(ForumRootAddress());
  return 0;
}

int OpenForumHome(HELE, BOOL*) {
  ShellOpen(ForumRootSecureUrl());
  SetStatusText("Varentis 官网地址：" + ForumRootAddress() + "，已复制网址到剪贴板，按Ctrl+V可以直接粘贴。");
  SetClipboardText(ForumRootAddress());
  return 0;
}

int OpenChatGroup(HELE, BOOL*) {
  ShellOpen(QqGroupInviteUrl());
  SetStatusText(GbkText("图集交流群号：") + QUILLET_MAKER_QQ_GROUP + "，已复制群号到剪贴板，按Ctrl+V可以直接粘贴。");
  SetClipboardText(QUILLET_MAKER_QQ_GROUP);
  return 0;
}

int OpenManual(HELE, BOOL*) {
  ShellOpen(ManualPageUrl());
  return 0;
}

int OpenForumThread17(HELE, BOOL*) {
  ShellOpen(ForumThreadUrl(17));
  return 0;
}

int OpenForumThread47(HELE, BOOL*) {
  ShellOpen(ForumThreadUrl(47));
  return 0;
}

int OpenReleaseLog(HELE, BOOL*) {
  ShellOpen(ReleaseLogUrl());
  return 0;
}

int CopyEmailAddress(HELE, BOOL*) {
  SetClipboardText(QUILLET_MAKER_EMAIL);
  SetStatusText("邮箱地址已复制到剪贴板，请粘贴到邮件收件人地址栏中。");
  ShellOpen(MailtoUrl());
  return 0;
}

int CopyQqNumber(HELE, BOOL*) {
  CopyQqAndOpenChat();
  return 0;
}

int CopyWechatId(HELE, BOOL*) {
  CopyWechat();
  return 0;
}

int HoverQqButton(HELE element, BOOL*) {
  ShowContactCodeMenu(element, kQqMenuItem);
  return 0;
}

int LeaveQqButton(HELE, BOOL*) { return 0; }

int HoverWechatButton(HELE element, BOOL*) {
  ShowContactCodeMenu(element, kWechatMenuItem);
  return 0;
}

int HandleContactMenuSelect(int itemId, BOOL*) {
  if (itemId == kQqMenuItem) CopyQqAndOpenChat();
  if (itemId == kWechatMenuItem) CopyWechat();
  return 0;
}

int DrawContactMenuItem(HDRAW draw, XMenuDrawItemRecord* record, BOOL*) {
  XMenuDrawItemRecord item = *record;
  if (item.itemId != kQqMenuItem && item.itemId != kWechatMenuItem) return 0;
  XDraw_SetBrushColor(draw, 0, 255);
  XDraw_SetTextAlign(draw, 0);
  RECT text = item.rcItem;
  OffsetRectEdges(0, 0, 0, 20, text);
  RECT picture = item.rcItem;
  if (item.itemId == kQqMenuItem) {
    DrawMenuText(draw, "点击或扫描二维码添加QQ好友", text, 1);
    OffsetRectEdges(20, 40, -20, 0, picture);
    XDraw_ImageAdaptive(draw, XRes_GetImage(WideText(AnsiToUtf16("QQ.png"))), &picture, FALSE);
  } else {
    DrawMenuText(draw, "扫描二维码添加微信好友", text, 1);
    OffsetRectEdges(20, 20, -20, -20, picture);
    XDraw_ImageAdaptive(draw, XRes_GetImage(WideText(AnsiToUtf16("weixin.jpg"))), &picture, FALSE);
    RECT second = item.rcItem;
    OffsetRectEdges(0, 20, 0, 0, second);
    DrawMenuText(draw, "点击可复制微信号。", second, 0);
  }
  return 0;
}

int DrawContactMenuBackground(HDRAW draw, XMenuDrawBackgroundRecord* record, BOOL*) {
  RECT r{};
  XWnd_GetDrawRect(record->hWindow, &r);
  XDraw_FillRectColor(draw, &r, 0xC0C0C0, 255);
  OffsetRectEdges(1, 1, -1, -1, r);
  XDraw_FillRectColor(draw, &r, 0xFFFFFF, 255);
  return 0;
}
