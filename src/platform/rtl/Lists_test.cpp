#include "platform/rtl/Lists.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/rtl/Exception.h"
#include "platform/rtl/testsupport/Tracked.h"

namespace qv {
namespace {

TEST(ObjectList, OwningListFreesWhatItDrops) {
    int freed = 0;
    {
        TObjectList owner;  // owning by default
        auto* a = new Tracked(&freed, 1);
        owner.Add(a);
        owner.Add(std::make_unique<Tracked>(&freed, 2));
        owner.Add(new Tracked(&freed, 3));
        EXPECT_EQ(owner.ItemAs<Tracked>(1)->id_, 2);
        EXPECT_EQ(owner.Remove(a), 0);
        EXPECT_EQ(freed, 1);
        EXPECT_EQ(owner.Remove(a), -1);  // already gone: nothing happens
        std::unique_ptr<TObject> kept(owner.ExtractAt(0));
        EXPECT_EQ(freed, 1);
        owner.SetItem(0, owner.Items(0));  // same object: not freed
        EXPECT_EQ(freed, 1);
        owner.Insert(0, new Tracked(&freed, 4));
        owner.Sort([](const TObject* x, const TObject* y) {
            return static_cast<const Tracked*>(x)->id_ - static_cast<const Tracked*>(y)->id_;
        });
        EXPECT_EQ(static_cast<Tracked*>(owner.First())->id_, 3);
        EXPECT_THROW(owner.Items(2), Exception);
    }
    EXPECT_EQ(freed, 4);

    TObjectList borrowed(false);
    Tracked t(&freed);
    borrowed.Add(&t);
    borrowed.Clear();
    EXPECT_EQ(freed, 4);
    EXPECT_THROW(borrowed.Add(std::make_unique<Tracked>(&freed)), Exception);
    EXPECT_EQ(freed, 5);  // the refused object is still freed, not leaked
}

TEST(ThreadList, ReentrantForTheHolderAndSafeAcrossThreads) {
    TThreadList list;
    {
        auto outer = list.Lock();
        auto inner = list.Lock();  // the same thread may lock again
        EXPECT_EQ(inner->Count(), 0);
        list.Add(nullptr);  // and use the self-locking calls while holding it
    }
    list.Clear();

    std::vector<std::unique_ptr<TObject>> objects;
    for (int i = 0; i < 4000; ++i) objects.push_back(std::make_unique<TObject>());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) list.Add(objects[static_cast<std::size_t>(t * 1000 + i)].get());
            for (int i = 0; i < 1000; ++i) list.Add(objects[static_cast<std::size_t>(t * 1000 + i)].get());
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(list.Count(), 4000);  // duplicates ignored by default

    list.SetDuplicates(dupError);
    EXPECT_THROW(list.Add(objects[0].get()), Exception);
    TObjectList& raw = list.LockList();
    raw.Delete(0);
    list.UnlockList();
    EXPECT_EQ(list.Count(), 3999);
}

}  // namespace
}  // namespace qv
