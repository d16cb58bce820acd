#include "platform/report/TppReport.h"
#include "platform/report/TppFiler.h"

namespace qv {

void TppFiler::Integer(const char* name, int& value) {
    std::int64_t v = value;
    Integer(name, v);
    value = static_cast<int>(v);
}

void TppFiler::Font(const char*, TFont&) {}
void TppFiler::Brush(const char*, TBrush&) {}
void TppFiler::Pen(const char*, TPen&) {}

void TppTemplate::LoadFromFile() {}
void TppTemplate::LoadFromFile(const std::string&) {}
void TppTemplate::SaveToFile() {}
void TppTemplate::SaveToFile(const std::string&) {}
void TppTemplate::LoadFromStream(Stream&) {}
void TppTemplate::SaveToStream(Stream&) {}

}  // namespace qv
