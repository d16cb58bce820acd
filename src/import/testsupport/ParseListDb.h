#pragma once
// A filled parse list interpreted on the facade's test database: a record spec built from field
// lines, one record's values put into its specs and handed to the dispatcher, and what the record
// staged or stored read back as texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "finops/RecClassIntf.h"
#include "finops/TDatOps.h"
#include "finops/TFsvOps.h"
#include "finops/testsupport/FinOpsTestDb.h"
#include "records/testsupport/RecordsTestDb.h"
#include "import/io_BDimp.h"
#include "import/io_ParseSpecs.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "records/RecordsStart.h"
#include "schema/io_Decl.h"

namespace qv::test {

using Texts = std::vector<std::string>;

// One field of a record: its text, number and date as the reader left them.
struct Val {
    const char* name;
    std::string text;
    double number = 0;
    TDateTime date = 0;
};
inline Val T(const char* name, std::string text) { return {name, std::move(text)}; }
inline Val N(const char* name, double number) { return {name, "", number}; }
inline Val D(const char* name, TDateTime date) { return {name, "", 0, date}; }

// A field line of the record spec, with the options the line carries.
struct Line {
    const char* name;
    const char* options = "";
};

class ParseListDb : public RecordsDb {
protected:
    void SetUp() override {
        RecordsDb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const std::string path = folder_.Path("feed.idi");
        PutFile(path, "[##GLOBAL_SWITCHES##]\r\n");
        TBDIParamRec params;
        params.BDIfspec = path;
        params.RepIDStr = "tester";
        engine_ = std::make_unique<TBDimp>(params, callback_.get());
    }
    void TearDown() override {
        list_.reset();
        engine_.reset();
        RecordsDb::TearDown();
    }
    // The record spec of the record type, one spec per line in order.
    TparseList& Spec(std::uint8_t recType, const std::vector<Line>& lines) {
        type_ = recType;
        list_ = std::make_unique<TparseList>(engine_.get(), FieldNameListFor(recType));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            list_->AddToList(recType, lines[i].name, std::to_string(i + 1), "");
            TParseSpec& s = list_->Spec(list_->Count() - 1);
            s.MiscSpecs = s.OrigMiscSpec = lines[i].options;
        }
        list_->SetParseSpecIndexes(recType);
        return *list_;
    }
    // Fills the specs named (the first of each name) and interprets the record through the
    // dispatcher; the others stay empty.
    void Record(const std::vector<Val>& values, const std::string& sourceFile = "/feed/data.csv") {
        for (const Val& v : values) {
            bool found = false;
            for (int i = 0; i < list_->Count(); ++i) {
                TParseSpec& s = list_->Spec(i);
                if (s.FldIdStr != v.name) continue;
                s.StrValue = v.text;
                s.NumValue = v.number;
                s.DateValue = v.date;
                found = true;
                break;
            }
            ASSERT_TRUE(found) << v.name;
        }
        list_->ImportRecord(type_, sourceFile);
    }
    TDatOps& Store() { return *engine_->FsvOps->DatOps(); }
    // The staged rows of a type, one text per row of the fields given ("|" between them; unset numbers
    // read 0, unset texts empty).
    Texts Staged(std::uint8_t type, const std::vector<int>& fields) {
        Texts out;
        TWrkRec w(Store(), type);
        for (w.First(); !w.Eof(); w.Next()) {
            std::string row;
            for (std::size_t i = 0; i < fields.size(); ++i) row += (i ? "|" : "") + w.TFldValue(fields[i]).AsString();
            out.push_back(row);
        }
        return out;
    }
    double SlfNumber(const std::string& symbol, const std::string& column) { return std::stod(Slf(symbol, column)); }

    std::unique_ptr<TBDimp> engine_;
    std::unique_ptr<TparseList> list_;
    std::uint8_t type_ = 0;

private:
};

}  // namespace qv::test
