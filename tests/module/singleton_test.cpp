/*
 * Checks the reference counting of CSingleton: NewInstance creates or shares, GetInstance only
 * looks, and RemoveInstance destroys the object with the last reference. The tests expect to start
 * with no instance and give back each reference they take, so that they do not disturb one
 * another.
 */
#include <gtest/gtest.h>

#include "messaging/cmd_quara.h"
#include "messaging/file_opts.h"
#include "module/sorvane.h"
#include "platform/common/white_list.h"

namespace {

template <class T>
void ExpectCounting() {
  // A leftover instance would make the counts below meaningless, so the helper stops here.
  ASSERT_EQ(nullptr, CSingleton<T>::GetInstance());
  EXPECT_EQ(nullptr, CSingleton<T>::GetInstance());  // looking creates nothing

  // Giving back with no instance leaves the count alone: one NewInstance
  // then needs exactly one RemoveInstance.
  CSingleton<T>::RemoveInstance();
  T* first = CSingleton<T>::NewInstance();
  ASSERT_NE(nullptr, first);
  CSingleton<T>::RemoveInstance();
  EXPECT_EQ(nullptr, CSingleton<T>::GetInstance());

  // The count goes 1, 2, 3 here, then 2, 1 and 0 as the references are given back.
  T* a = CSingleton<T>::NewInstance();
  EXPECT_EQ(a, CSingleton<T>::NewInstance());
  EXPECT_EQ(a, CSingleton<T>::NewInstance());
  EXPECT_EQ(a, CSingleton<T>::GetInstance());
  CSingleton<T>::RemoveInstance();
  CSingleton<T>::RemoveInstance();
  EXPECT_EQ(a, CSingleton<T>::GetInstance());  // one reference left
  CSingleton<T>::RemoveInstance();
  EXPECT_EQ(nullptr, CSingleton<T>::GetInstance());
}

TEST(Singleton, EachInstantiationCountsItsOwnReferences) {
  ExpectCounting<CSorvane>();
  ExpectCounting<CCmdQuara>();
  ExpectCounting<CFileOpts>();
}

TEST(Singleton, InstantiationsDoNotShareTheirStatics) {
  CCmdQuara* cmd = CSingleton<CCmdQuara>::NewInstance();
  EXPECT_EQ(nullptr, CSingleton<CFileOpts>::GetInstance());
  CFileOpts* opts = CSingleton<CFileOpts>::NewInstance();
  // The two pointer types are unrelated, so they are compared as plain addresses.
  EXPECT_NE(static_cast<void*>(cmd), static_cast<void*>(opts));
  CSingleton<CCmdQuara>::RemoveInstance();
  EXPECT_EQ(opts, CSingleton<CFileOpts>::GetInstance());
  CSingleton<CFileOpts>::RemoveInstance();
  EXPECT_EQ(nullptr, CSingleton<CFileOpts>::GetInstance());
}

// Nothing here calls NewInstance, so the reference must be held elsewhere.
TEST(Singleton, TheWhiteListExistsWhileTheLibraryIsLoaded) {
  EXPECT_NE(nullptr, CSingleton<CWhiteList>::GetInstance());
}

}  // namespace
