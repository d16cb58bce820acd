#pragma once
// The report benchmarks' data: a new SQLite file in a temporary folder, made and filled by fill,
// and a report whose pipeline goes through the rows of select.
#include <functional>
#include <string>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/report/TppReport.h"
#include "platform/rtl/testsupport/TempFolder.h"

namespace qv::bench {

struct ReportData {
    ReportData(const std::string& folder_prefix, const std::function<void(Connection&)>& fill,
               const std::string& select)
        : folder(folder_prefix) {
        ConnectionParams params;
        params.Backend = DbBackend::SQLite;
        params.Path = folder.Path("report.db");
        params.CreateIfMissing = true;
        db.Open(params);
        fill(db);
        rows.SetSQL(select);
        rows.Open();
        source.SetDataSet(&rows);
        pipe.DataSource = &source;
        report.DataPipeline = &pipe;
    }
    ReportData(const ReportData&) = delete;
    ReportData& operator=(const ReportData&) = delete;

    test::TempFolder folder;
    Connection db;
    Query rows{&db};
    TDataSource source;
    TppDBPipeline pipe;
    TppReport report;
};

}  // namespace qv::bench
