#pragma once

// The installation the simulator plays: system settings, outlet map and users, held in
// the client's own data sets so the packets it sends are written the client's way.

#include "client/core/datasets/dataset.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace lbsim {

struct ReelInfo {
    int reel = 0;
    QString tank;
    double maxQty = 0;
    double scalefactor = 1;
};

class Site {
public:
    Site();
    ~Site();

    // Replaces the content from the site file's JSON text. Raises lb::Error naming what
    // is wrong (not JSON, an unknown field, a value of the wrong kind).
    void loadJson(const QByteArray& json);
    static QByteArray builtInJson();

    void setUsePin(bool on);
    bool usePin() const;
    // Appends `count` users named "User 1", "User 2", ... with PINs from 1000 upwards.
    void addGeneratedUsers(int count);

    // One line for the log: PINs on or off, the counts, and whom to log in as.
    QString summary() const;

    std::optional<ReelInfo> reel(int number) const;
    bool knowsPin(qint32 pin) const;

    lb::DataSet& users() const;
    lb::DataSet& systemSettings() const;
    lb::DataSet& reelData() const;

private:
    std::unique_ptr<lb::DataSet> users_;
    std::unique_ptr<lb::DataSet> settings_;
    std::unique_ptr<lb::DataSet> reels_;
};

}  // namespace lbsim
