#include <gtest/gtest.h>

#include <QCoreApplication>

// The tool runs the port inside a Qt application; the tests do likewise,
// without a display.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
