// The LXI identification and the welcome page hold the serial port's name,
// which may be any path: markup characters in it must come back as text, and
// the document must stay well formed. Read back with Qt's XML reader.

#include "server/http/lxi_documents.h"

#include <gtest/gtest.h>

#include <QString>
#include <QXmlStreamReader>
#include <map>
#include <string>

namespace {

// Element name to its text, for the leaves of the document.
std::map<QString, QString> Leaves(const std::string& xml, QString& error) {
    std::map<QString, QString> leaves;
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            const QString name = reader.name().toString();
            if (name == QLatin1String("LXIDevice") || name == QLatin1String("Interface")) continue;
            leaves[name] += reader.readElementText();
        }
    }
    if (reader.hasError()) error = reader.errorString();
    return leaves;
}

TEST(LxiDocuments, MarkupInThePortNameComesBackAsText) {
    const std::string port = "/dev/by-id/a&b<c>\"d'e";
    server::http::PageFacts facts;
    facts.identity = {"ics307-tune", "ICS307-2", port, "0.1.0"};
    facts.portName = port;
    facts.resources = server::http::VisaResources("lab-pc", true, 5025);
    QString error;
    const auto leaves = Leaves(LxiIdentification(facts, "http://lab-pc/lxi/identification"), error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(leaves.at(QStringLiteral("SerialNumber")).toStdString(), port);
    EXPECT_EQ(leaves.at(QStringLiteral("FirmwareRevision")), QStringLiteral("0.1.0"));
    EXPECT_EQ(leaves.at(QStringLiteral("InstrumentAddressString")),
              QStringLiteral("TCPIP::lab-pc::inst0::INSTRTCPIP::lab-pc::5025::SOCKET"));

    const std::string page = WelcomePage(facts);
    EXPECT_EQ(page.find(port), std::string::npos);
    EXPECT_NE(page.find("a&amp;b&lt;c&gt;&quot;d&#39;e"), std::string::npos);
}

TEST(LxiDocuments, ControlAndNonUtf8BytesInThePortNameShowAsUnderscores) {
    server::http::PageFacts facts;
    facts.identity = {"ics307-tune", "ICS307-2", "ttyUSB_0", "0.1.0"};
    facts.portName =
        "ttyUSB\x01\x7f\xff"
        "0";
    QString error;
    const auto leaves = Leaves(LxiIdentification(facts, "http://lab-pc/lxi/identification"), error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(leaves.at(QStringLiteral("UserDescription")),
              QStringLiteral("ICS307-2 on ttyUSB___0"));
    const std::string page = WelcomePage(facts);
    EXPECT_NE(page.find("ICS307-2 on ttyUSB___0"), std::string::npos);
    EXPECT_TRUE(QString::fromUtf8(page).toUtf8().toStdString() == page);
}

}  // namespace
