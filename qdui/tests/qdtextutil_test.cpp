/*
 * Checks how text boxes and editors colour parts of a text, put icons before links and turn
 * addresses into labelled, clickable segments. The fixture builds the widgets from markup and
 * flattens a box's segments into runs of text, colour and link target, which the tests compare
 * with the expected runs. Link handling goes through static callbacks that tests replace with
 * lambdas, so the fixture resets them after each test. The tests need a GL context and are skipped
 * without one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "qdtextbox.h"
#include "qdtexteditor.h"
#include "qdtextsegment.h"
#include "qdtextutil.h"
#include "qduicolortable.h"
#include "qduifixture.h"
#include "qdurlaction.h"
#include "qdurlentry.h"
#include "qdurlregistry.h"

namespace
{
// One run of text as the tests compare it. The text is UTF-8, and href is empty for a run that is
// not a link.
struct Piece
{
    std::string text;
    QDColor4 color;
    std::string href;
    bool operator==(const Piece& other) const
    {
        return text == other.text && color == other.color && href == other.href;
    }
};

// GoogleTest finds this operator by argument lookup and uses it to print both sides when a
// comparison of pieces fails.
std::ostream& operator<<(std::ostream& os, const Piece& p)
{
    return os << "'" << p.text << "' " << p.color << " " << p.href;
}

class TextUtilTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        // Skipping in SetUp keeps the test body from running, but TearDown still runs and has to
        // cope with that.
        if (!glReady())
        {
            GTEST_SKIP() << "no GL on this machine: " << qdtest::GLContext::error();
        }
    }
    void TearDown() override
    {
        // These hooks are static and outlive a test, while the lambdas put there refer to local
        // variables of the test body. Left in place, they would let a later test write through
        // dead references.
        QDTextUtil::TextHelpers::iconCallbackCreationFunction = nullptr;
        QDUrlAction::setExecuteVNURLCallback(nullptr);
        QDUrlAction::setOpenURLCallback(nullptr);
        UIFixture::TearDown();
    }

    QDTextBox* build(const std::string& attributes = std::string())
    {
        return dynamic_cast<QDTextBox*>(buildFromXUI(
            "<text name=\"box\" left=\"10\" bottom=\"10\" width=\"400\" height=\"40\" " + attributes + "/>"));
    }

    // The non-empty text runs of a box with their colours and link targets.
    static std::vector<Piece> pieces(const QDTextBox* box)
    {
        std::vector<Piece> out;
        const QDWString& text = box->getWText();
        for (const QDTextSegmentPtr& seg : box->getSegments())
        {
            // The end-of-document segment holds no text.
            if (seg->getEnd() <= seg->getStart() || std::size_t(seg->getStart()) >= text.size())
            {
                continue;
            }
            // Segment offsets count wide characters, so the run is cut from the wide text first
            // and converted afterwards. Cutting the UTF-8 form would go wrong as soon as a
            // character takes more than one byte.
            const std::string run = wstring_to_utf8str(
                text.substr(std::size_t(seg->getStart()), std::size_t(seg->getEnd() - seg->getStart())));
            out.push_back({run, seg->getColor(), seg->getStyle()->getLinkHREF()});
        }
        return out;
    }
};
} // namespace

TEST_F(TextUtilTest, FilterAndGreyedPartsTakeTheirColours)
{
    QDTextBox* box = build();
    ASSERT_NE(box, nullptr);
    QDStyle::Params normal;
    normal.color = QDUIColor(QDColor4::white);
    // The expected colours are looked up in the colour table with a fallback, so the test follows
    // the loaded skin instead of fixed values.
    const QDColor4 filter = QDUIColorTable::getInstance()->getColor("FilterTextColor", QDColor4::green).get();
    const QDColor4 grey = QDUIColorTable::getInstance()->getColor("Gray", QDColor4::grey).get();

    // The filter has to come in upper case: "SMI" finds "Smi" at offset 6 whatever the case of the
    // text, while "smi" in the loop below finds nothing.
    QDTextUtil::textboxSetHighlightedVal(box, normal, "Alice Smith", "SMI");
    EXPECT_EQ(pieces(box),
              (std::vector<Piece>{
                  {"Alice ", QDColor4::white, ""}, {"Smi", filter, ""}, {"th", QDColor4::white, ""}}));
    // An empty filter, a lower-case one and one that does not occur leave the text as a single run
    // in the normal colour.
    for (const char* no_match : {"", "smi", "XYZ"})
    {
        SCOPED_TRACE(no_match);
        QDTextUtil::textboxSetHighlightedVal(box, normal, "Alice Smith", no_match);
        EXPECT_EQ(pieces(box), (std::vector<Piece>{{"Alice Smith", QDColor4::white, ""}}));
    }

    QDTextUtil::textboxSetGreyedVal(box, normal, "Bob (bob.r)", "(bob.r)");
    EXPECT_EQ(pieces(box), (std::vector<Piece>{{"Bob ", QDColor4::white, ""}, {"(bob.r)", grey, ""}}));
    // The greyed part is compared as written, so a difference in case means no grey run at all.
    QDTextUtil::textboxSetGreyedVal(box, normal, "Bob (bob.r)", "(BOB.R)");
    EXPECT_EQ(pieces(box), (std::vector<Piece>{{"Bob (bob.r)", QDColor4::white, ""}}));
}

TEST_F(TextUtilTest, IconsInFrontOfLinks)
{
    QDTextBox* box = build();
    ASSERT_NE(box, nullptr);
    // A missing match or a missing box is refused with false rather than dereferenced.
    EXPECT_FALSE(QDTextUtil::processUrlMatch(nullptr, box, true));

    // This match carries a non-null id, which is what sends it to the icon callback once one is
    // installed. Until then only its image name counts, and that image does not exist.
    QDUrlMatch person;
    person.setValues(0, 1, "u", "l", "", "", "Missing_Image", QDStyle::Params(), "", "",
                     QDUUID("12345678-1234-1234-1234-123456789abc"));
    EXPECT_FALSE(QDTextUtil::processUrlMatch(&person, nullptr, true));
    // Untrusted text never gets an image of its own; a missing image gives none.
    EXPECT_FALSE(QDTextUtil::processUrlMatch(&person, box, false));
    EXPECT_FALSE(QDTextUtil::processUrlMatch(&person, box, true));

    int asked = 0;
    QDTextUtil::TextHelpers::iconCallbackCreationFunction = [&asked](QDUrlMatch*, QDTextBase*)
    {
        ++asked;
        return true;
    };
    // With a callback installed the person's icon comes even though the last argument is false,
    // and the callback's own true is passed back.
    EXPECT_TRUE(QDTextUtil::processUrlMatch(&person, box, false));
    EXPECT_EQ(asked, 1);

    // A null id keeps this match away from the callback, so asked stays at 1. Its image exists,
    // and the last argument alone decides whether it is inserted.
    QDUrlMatch place;
    place.setValues(0, 1, "u", "l", "", "", "SliderThumb_Off", QDStyle::Params(), "", "", QDUUID::null);
    const std::size_t before = box->getSegments().size();
    EXPECT_FALSE(QDTextUtil::processUrlMatch(&place, box, false));
    EXPECT_TRUE(QDTextUtil::processUrlMatch(&place, box, true));
    EXPECT_EQ(asked, 1);
    // The count was taken before both calls, and a higher number shows that the icon became a
    // segment of the box.
    EXPECT_GT(box->getSegments().size(), before);
}

TEST_F(TextUtilTest, TextWithLinksShowsLabelsAndOpensTargets)
{
    QDTextBox* box = build("parse_urls=\"true\"");
    ASSERT_NE(box, nullptr);
    box->setText("see http://example.com/path now");
    const std::vector<Piece> runs = pieces(box);
    // The address is shown as two runs, the host as the link and "/path" in grey. The count is
    // asserted because the lines below index up to 3.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].text, "see ");
    EXPECT_EQ(runs[0].href, "");
    EXPECT_EQ(runs[1].text, "http://example.com");
    EXPECT_EQ(runs[1].href, "http://example.com/path");
    EXPECT_EQ(runs[2].text, "/path");
    EXPECT_EQ(runs[2].color, QDColor4(0.5f, 0.5f, 0.5f, 1.f));
    EXPECT_EQ(runs[3].text, " now");

    // Labels stand in for the link text; a no-link tag leaves plain text.
    box->setText("[http://example.com Example] and <nolink>http://a.com</nolink>");
    EXPECT_EQ(wstring_to_utf8str(box->getWText()), "Example and http://a.com");
    const std::vector<Piece> labelled = pieces(box);
    ASSERT_FALSE(labelled.empty());
    EXPECT_EQ(labelled.front().href, "http://example.com");
    // The last segment is the end of the document, so the one before it holds the text from the
    // no-link tag.
    EXPECT_FALSE((*std::prev(box->getSegments().end(), 2))->getStyle()->isLink());

    // A click on a link tries the application, then the browser.
    std::vector<std::string> opened;
    // Returning false says that the application did not take the address, which lets the click go
    // on to the callback that records it.
    QDUrlAction::setExecuteVNURLCallback([](const std::string&, bool) { return false; });
    QDUrlAction::setOpenURLCallback([&opened](const std::string& url) { opened.push_back(url); });
    box->setText("http://example.com/");
    box->reflow();
    // Index 2 lies inside the link. The rectangle is valid only after the reflow, and one pixel to
    // the right puts the click inside the character.
    const QDRect r = box->getLocalRectFromDocIndex(2);
    const int y = (r.mTop + r.mBottom) / 2;
    EXPECT_TRUE(box->handleMouseDown(r.mLeft + 1, y, 0));
    EXPECT_TRUE(box->handleMouseUp(r.mLeft + 1, y, 0));
    EXPECT_EQ(opened, (std::vector<std::string>{"http://example.com/"}));

    // Without link parsing the text stays as it was written.
    QDTextBox* plain = build();
    ASSERT_NE(plain, nullptr);
    plain->setText("see http://example.com/path");
    EXPECT_EQ(pieces(plain).size(), 1u);
}

TEST_F(TextUtilTest, LateLabelsReplaceTheirPlaceholderWhileTheWidgetLives)
{
    QDTextBox* box = build("parse_urls=\"true\"");
    ASSERT_NE(box, nullptr);
    const std::string id = "dddddddd-1234-1234-1234-123456789abc";
    const std::string url = "vantomere:///app/parcel/" + id + "/about";
    box->setText("at " + url + " now");
    // Until the parcel's name is known, the address itself stands as its own label.
    EXPECT_EQ(wstring_to_utf8str(box->getWText()), "at " + url + " now");

    QDUrlEntryParcel::QDParcelData data;
    // The reply is matched to the waiting label by this id, so it has to be the one in the
    // address.
    data.parcel_id = QDUUID(id);
    data.name = "Beach";
    QDUrlEntryParcel::processParcelInfo(data);
    EXPECT_EQ(wstring_to_utf8str(box->getWText()), "at Beach now");

    // A reply after the widget is gone reaches nobody.
    box->setText(url);
    // The box still has a label outstanding at this point, since its address was just set again.
    // The late reply below must find nobody to call; the check is that it returns without touching
    // the deleted box.
    root()->removeChild(box);
    delete box;
    data.name = "Late";
    QDUrlEntryParcel::processParcelInfo(data);
}

TEST_F(TextUtilTest, EditedLinkTextRetargetsTheLink)
{
    auto* ed = dynamic_cast<QDTextEditor*>(
        buildFromXUI("<simple_text_editor name=\"ed\" left=\"10\" bottom=\"10\" width=\"300\" height=\"120\" "
                     "parse_urls=\"true\"/>"));
    ASSERT_NE(ed, nullptr);
    // Collects the targets of link segments in text order and keeps duplicates, so a link shown in
    // two segments counts twice.
    const auto hrefs = [ed]
    {
        std::vector<std::string> out;
        for (const QDTextSegmentPtr& seg : ed->getSegments())
        {
            if (seg->getStyle()->isLink())
            {
                out.push_back(seg->getStyle()->getLinkHREF());
            }
        }
        return out;
    };
    // A label followed by its own greyed rest keeps its target.
    ed->setText("see http://a.com/x", QDStyle::Params());
    ed->updateLinkSegments();
    EXPECT_EQ(hrefs(), (std::vector<std::string>{"http://a.com/x", "http://a.com/x"}));

    // Link text edited into another address takes that address as its target.
    ed->setText("http://a.com", QDStyle::Params());
    ed->setCursorPos(7);
    ed->insertText(std::string("b"));
    ASSERT_EQ(wstring_to_utf8str(ed->getWText()), "http://ba.com");
    ed->updateLinkSegments();
    EXPECT_EQ(hrefs(), (std::vector<std::string>{"http://ba.com"}));

    // Read-only editors leave targets alone.
    ed->setText("http://a.com", QDStyle::Params());
    ed->setCursorPos(7);
    ed->insertText(std::string("c"));
    // The switch to read-only comes after the edit, so text and target already differ when the
    // update runs, and the target must still stay as it was.
    ed->setReadOnly(true);
    ed->updateLinkSegments();
    EXPECT_EQ(hrefs(), (std::vector<std::string>{"http://a.com"}));
}
