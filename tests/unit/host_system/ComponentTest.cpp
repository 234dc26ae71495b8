// NyxComponent: the installed application interface and the message handlers with their defaults.
#include <NyxComponent.h>

#include <gtest/gtest.h>

namespace {

using NyxComponent::MessageMgr;
using W = NyxStringT<wchar_t>;

// Covers the hooks through which a host application plugs itself in: one interface pointer and two
// message handlers. All are process-wide, so each test puts back the initial state before it ends,
// or later tests would meet its leftovers.
class App : public INyxarCmn_App {
  public:
    NyxStringT<wchar_t> GetUserAgent() override { return L"Host/1.0"; }
};

TEST(AppInterface, NullUntilTheHostInstallsOne)
{
    // Holds only while nothing in the process has installed an interface before.
    EXPECT_EQ(NyxComponent::GetAppInterface(), nullptr);
    App app;
    NyxComponent::SetAppInterface(&app);
    ASSERT_EQ(NyxComponent::GetAppInterface(), &app);
    EXPECT_EQ(NyxComponent::GetAppInterface()->GetUserAgent(), L"Host/1.0");
    // The pointer is taken out while app still exists, since it is a local object and would dangle
    // after the test.
    NyxComponent::SetAppInterface(nullptr);
    EXPECT_EQ(NyxComponent::GetAppInterface(), nullptr);
}

TEST(MessageMgr, DefaultsWriteErrorsToStderrAndAnswerNo)
{
    testing::internal::CaptureStderr();
    MessageMgr::ShowError(L"The file /tmp/\u00E4 could not be written.");
    // Searches for the text instead of comparing everything, so surrounding output is allowed. The
    // letter U+00E4 must arrive as the UTF-8 bytes C3 A4.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("The file /tmp/\xC3\xA4 could not be written."),
              std::string::npos);
    EXPECT_EQ(MessageMgr::ShowConfirmation(36, L"Replace?"), 7);
}

TEST(MessageMgr, InstalledHandlersSeeStyleAndText)
{
    W error, question;
    unsigned style = 0;
    // Both handlers write to locals by reference, so they must be removed before the test returns.
    MessageMgr::SetErrorHandler([&](const W& text) { error = text; });
    MessageMgr::SetConfirmationHandler([&](unsigned s, const W& text) {
        style = s;
        question = text;
        return int(MessageMgr::AnswerYes);
    });
    MessageMgr::ShowError(L"boom");
    EXPECT_EQ(MessageMgr::ShowConfirmation(36, L"Download the newer file?"), 6);
    EXPECT_EQ(error, L"boom");
    EXPECT_EQ(question, L"Download the newer file?");
    EXPECT_EQ(style, 36u);

    // Null brings back the built-in behaviour, shown by the answer 7 below where the handler gave
    // 6.
    MessageMgr::SetErrorHandler(nullptr);
    MessageMgr::SetConfirmationHandler(nullptr);
    EXPECT_EQ(MessageMgr::ShowConfirmation(36, L"again?"), 7) << "the default is back";
}

} // namespace
