// The library as a COM server: class objects, instances, interfaces, reference counts and
// the unload rule, driven the way the shell drives them.
#include <thread>

#include <gtest/gtest.h>

#include "com/shell.h"
#include "com/text.h"
#include "frontend/module_loader.h"
#include "lib/module.h"
#include "shellext_test_support.h"

namespace ornel::shellext {
namespace {

using namespace ornel::com;
using testing::log_messages;

class ComServer : public testing::ShellextTest {};

// Fetches the class object through the exported entry point. A refusal records a non-fatal failure
// and returns an empty pointer, so callers that go on to use it must check it first.
ComPtr<IClassFactory> class_object(const CLSID& clsid) {
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(DllGetClassObject(&clsid, &IClassFactory::iid, factory.put_void()), S_OK);
  return factory;
}

template <class T>
ComPtr<T> create(const CLSID& clsid) {
  ComPtr<T> object;
  EXPECT_EQ(class_object(clsid)->CreateInstance(nullptr, &T::iid, object.put_void()), S_OK);
  return object;
}

// Each class object alone keeps the library loaded: DllCanUnloadNow answers S_FALSE while it is
// held and S_OK once it is released. Each fetch adds exactly one log line naming the class.
TEST_F(ComServer, ClassObjectsHoldTheLibraryUntilReleased) {
  // A fresh test holds nothing, so unloading is allowed before any fetch.
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  for (const CLSID& clsid : {kMenuCommandClsid, kThumbnailProviderClsid}) {
    auto factory = class_object(clsid);
    ASSERT_TRUE(factory);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    factory.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
  }
  EXPECT_EQ(log_messages(), (std::vector<std::string>{"DllGetClassObject menu contestuale",
                                                      "DllGetClassObject anteprime"}));
}

TEST_F(ComServer, DllGetClassObjectRefusals) {
  // out starts as a non-null sentinel so the checks can see that each refusal clears it.
  void* out = reinterpret_cast<void*>(1);
  // With no out pointer there is nothing to clear, so only the code is checked.
  EXPECT_EQ(DllGetClassObject(&kThumbnailProviderClsid, &IClassFactory::iid, nullptr), E_POINTER);
  // A null CLSID or a null IID is an invalid argument here, not E_POINTER as in QueryInterface.
  EXPECT_EQ(DllGetClassObject(nullptr, &IClassFactory::iid, &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(DllGetClassObject(&kThumbnailProviderClsid, nullptr, &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  // Argument refusals log nothing, unlike the unknown class below.
  EXPECT_TRUE(log_messages().empty());

  // A well-formed CLSID that the library does not serve. The log shows it as its dashed GUID text,
  // which is the expected line below.
  constexpr CLSID other = {
      0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(DllGetClassObject(&other, &IClassFactory::iid, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(log_messages(),
            (std::vector<std::string>{
                "DllGetClassObject unknown clsid=01234567-89AB-CDEF-0123-456789ABCDEF"}));
}

// The IID is refused with E_NOINTERFACE and out is cleared. object_count stays at zero, so no
// class object outlives the refusal. The fetch is still logged.
TEST_F(ComServer, FactoryThatDoesNotAnswerTheIidIsDestroyed) {
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(DllGetClassObject(&kThumbnailProviderClsid, &IThumbnailProvider::iid, &out),
            E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(object_count(), 0u);
  EXPECT_EQ(log_messages(), (std::vector<std::string>{"DllGetClassObject anteprime"}));
}

TEST_F(ComServer, CreateInstanceRefusals) {
  auto factory = class_object(kThumbnailProviderClsid);
  // before includes the class object itself, so refusals are measured against it rather than
  // against zero.
  const auto before = object_count();
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(nullptr, &IUnknown::iid, nullptr), E_POINTER);
  EXPECT_EQ(factory->CreateInstance(nullptr, nullptr, &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<void*>(1);
  // Any non-null outer object asks for aggregation, which is refused. The factory is used only as
  // a handy non-null IUnknown.
  EXPECT_EQ(factory->CreateInstance(factory.get(), &IUnknown::iid, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(object_count(), before) << "nothing may be built";

  out = reinterpret_cast<void*>(1);
  // Unlike the argument refusals above, an unanswered IID leaves a log line with the requested IID
  // as text. The count is still back to before.
  EXPECT_EQ(factory->CreateInstance(nullptr, &IExplorerCommand::iid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(object_count(), before);
  EXPECT_EQ(log_messages().back(), "CreateInstance riid=A08CE4D0-FA25-44AB-B57C-C7B1C323E0B9");
}

// The thumbnail class object logs each CreateInstance with its IID, while the menu class object
// logs only its fetch, so two creations give three lines.
TEST_F(ComServer, OnlyTheThumbnailFactoryLogsCreatedInstances) {
  auto provider = create<IThumbnailProvider>(kThumbnailProviderClsid);
  auto command = create<IExplorerCommand>(kMenuCommandClsid);
  EXPECT_EQ(log_messages(),
            (std::vector<std::string>{"DllGetClassObject anteprime",
                                      "CreateInstance riid=E357FCCD-A995-4576-B01F-234630154E96",
                                      "DllGetClassObject menu contestuale"}));
}

// Every object of the library answers with one identity and its own interfaces.
TEST_F(ComServer, IdentityAndInterfaces) {
  auto provider = create<IThumbnailProvider>(kThumbnailProviderClsid);
  auto command = create<IExplorerCommand>(kMenuCommandClsid);
  ComPtr<IEnumExplorerCommand> items;
  // An enumerator can only be reached through a command, so one is taken here and tested like the
  // other objects.
  ASSERT_EQ(command->EnumSubCommands(items.put()), S_OK);
  auto factory = class_object(kMenuCommandClsid);

  // own lists the interfaces each object must answer besides IUnknown, IInspectable and
  // IAgileObject.
  struct Case {
    const char* name;
    IUnknown* object;
    std::vector<IID> own;
  };
  const std::vector<Case> cases = {
      {"provider",
       provider.get(),
       {IThumbnailProvider::iid, IInitializeWithStream::iid, IInitializeWithFile::iid}},
      {"command", command.get(), {IExplorerCommand::iid}},
      {"enumerator", items.get(), {IEnumExplorerCommand::iid}},
      {"factory", factory.get(), {IClassFactory::iid}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // identity carries a reference from QueryInterface and is released at the end of each case.
    void* identity = nullptr;
    ASSERT_EQ(c.object->QueryInterface(&IUnknown::iid, &identity), S_OK);
    // IInspectable and IAgileObject must come back as the very IUnknown pointer, not as a separate
    // interface pointer.
    for (const IID& iid : {IInspectable::iid, IAgileObject::iid}) {
      void* p = nullptr;
      ASSERT_EQ(c.object->QueryInterface(&iid, &p), S_OK);
      EXPECT_EQ(p, identity);
      static_cast<IUnknown*>(p)->Release();
    }
    for (const IID& iid : c.own) {
      void* p = nullptr;
      ASSERT_EQ(c.object->QueryInterface(&iid, &p), S_OK);
      // Each interface leads back to the same identity.
      void* back = nullptr;
      ASSERT_EQ(static_cast<IUnknown*>(p)->QueryInterface(&IUnknown::iid, &back), S_OK);
      EXPECT_EQ(back, identity);
      static_cast<IUnknown*>(back)->Release();
      static_cast<IUnknown*>(p)->Release();
    }
    // The sentinel shows that an unknown interface clears the out pointer.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(c.object->QueryInterface(&IStream::iid, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    // A null IID or a null out pointer both give E_POINTER here.
    EXPECT_EQ(c.object->QueryInterface(nullptr, &p), E_POINTER);
    EXPECT_EQ(c.object->QueryInterface(&IUnknown::iid, nullptr), E_POINTER);
    static_cast<IUnknown*>(identity)->Release();
  }
}

TEST_F(ComServer, ReferenceCountsAreShared) {
  auto provider = create<IThumbnailProvider>(kThumbnailProviderClsid);
  // Trace of one shared counter: create gives 1 and AddRef makes 2. The query makes 3, AddRef
  // through init makes 4 and Release makes 3. provider->Release makes 2, and init.reset leaves 1.
  EXPECT_EQ(provider->AddRef(), 2u);
  ComPtr<IInitializeWithFile> init;
  ASSERT_EQ(provider->QueryInterface(&IInitializeWithFile::iid, init.put_void()), S_OK);
  EXPECT_EQ(init->AddRef(), 4u);
  EXPECT_EQ(init->Release(), 3u);
  EXPECT_EQ(provider->Release(), 2u);
  init.reset();
  // One reference remains, so the object is still live.
  EXPECT_EQ(object_count(), 1u);
  // detach hands out the last reference without releasing it, so the final Release can be seen
  // returning 0 as the object is destroyed.
  EXPECT_EQ(provider.detach()->Release(), 0u);
  EXPECT_EQ(object_count(), 0u);
}

// Out values start at non-default values so each write can be seen. GetIids reports no IIDs with a
// null array, the runtime class name is a null HSTRING, and the trust level is BaseTrust.
TEST_F(ComServer, InspectableMethods) {
  auto command = create<IExplorerCommand>(kMenuCommandClsid);
  auto inspectable = command.as<IInspectable>();
  ASSERT_TRUE(inspectable);
  ULONG count = 7;
  IID* iids = reinterpret_cast<IID*>(1);
  EXPECT_EQ(inspectable->GetIids(&count, &iids), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(iids, nullptr);
  EXPECT_EQ(inspectable->GetIids(nullptr, &iids), E_POINTER);
  EXPECT_EQ(inspectable->GetIids(&count, nullptr), E_POINTER);
  HSTRING name = reinterpret_cast<HSTRING>(1);
  EXPECT_EQ(inspectable->GetRuntimeClassName(&name), S_OK);
  EXPECT_EQ(name, nullptr);
  TrustLevel level = FullTrust;
  EXPECT_EQ(inspectable->GetTrustLevel(&level), S_OK);
  EXPECT_EQ(level, BaseTrust);
}

TEST_F(ComServer, WeakReferencesResolveOnlyWhileTheObjectLives) {
  auto command = create<IExplorerCommand>(kMenuCommandClsid);
  ComPtr<IWeakReference> weak;
  {
    auto source = command.as<IWeakReferenceSource>();
    ASSERT_TRUE(source);
    // The source shares the object's count: the command, the source.
    EXPECT_EQ(command->AddRef(), 3u);
    command->Release();
    // The weak reference is kept outside this block, so it outlives both source pointers.
    ASSERT_EQ(source->GetWeakReference(weak.put()), S_OK);
    auto again = command.as<IWeakReferenceSource>();
    EXPECT_EQ(again.get(), source.get()) << "one source per object";
  }
  {
    ComPtr<IInspectable> resolved;
    // While command is held, resolving yields the same object pointer.
    ASSERT_EQ(weak->Resolve(&IExplorerCommand::iid, resolved.put()), S_OK);
    EXPECT_EQ(static_cast<void*>(resolved.get()), static_cast<void*>(command.get()));
  }
  // Dropping the last strong reference destroys the object even though weak is still held.
  command.reset();
  EXPECT_EQ(object_count(), 0u) << "a weak reference does not keep the object";
  ComPtr<IInspectable> resolved;
  // Resolving a dead object still answers S_OK but leaves resolved empty, so callers must test the
  // pointer, not the HRESULT.
  EXPECT_EQ(weak->Resolve(&IExplorerCommand::iid, resolved.put()), S_OK);
  EXPECT_FALSE(resolved);
}

TEST_F(ComServer, LockServerHoldsTheLibrary) {
  auto factory = class_object(kThumbnailProviderClsid);
  // The lock outlives the class object that took it: after that object is released the library
  // still refuses to unload.
  EXPECT_EQ(factory->LockServer(1), S_OK);
  factory.reset();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  // A fresh class object can undo the lock; LockServer(0) balances the earlier LockServer(1).
  factory = class_object(kThumbnailProviderClsid);
  EXPECT_EQ(factory->LockServer(0), S_OK);
  factory.reset();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// An unlock without a lock must not count a live object away: the shell would unload the
// library while the object is still in use.
TEST_F(ComServer, UnbalancedUnlockLeavesTheCountAlone) {
  auto factory = class_object(kThumbnailProviderClsid);
  auto provider = create<IThumbnailProvider>(kThumbnailProviderClsid);
  // live counts the class object and the provider.
  const auto live = object_count();
  // Two unlocks with no lock taken must leave the object count and, as the last check shows,
  // server_locks untouched.
  EXPECT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(object_count(), live);
  factory.reset();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "the provider is still alive";
  provider.reset();
  EXPECT_EQ(object_count(), 0u);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  EXPECT_EQ(server_locks(), 0u);
}

TEST_F(ComServer, ObjectsMadeAndDroppedOnManyThreads) {
  auto factory = class_object(kMenuCommandClsid);
  std::vector<std::thread> threads;
  // Four threads each make 200 commands and enumerators from one shared class object, so creation,
  // AddRef, Release and the object count are all used concurrently.
  for (int t = 0; t < 4; ++t) {
    // A failed ASSERT here returns only from this lambda, but it still marks the test failed.
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        ComPtr<IExplorerCommand> command;
        ASSERT_EQ(factory->CreateInstance(nullptr, &IExplorerCommand::iid, command.put_void()),
                  S_OK);
        ComPtr<IEnumExplorerCommand> items;
        ASSERT_EQ(command->EnumSubCommands(items.put()), S_OK);
        auto shared = command;  // AddRef and Release from this thread too
      }
    });
  }
  // All threads are joined before the class object is released, so none of them still uses it.
  for (auto& t : threads) t.join();
  factory.reset();
  // Every command, enumerator and copy has been released; a lost count update would show as a
  // nonzero count.
  EXPECT_EQ(object_count(), 0u);
}

// The built library, loaded from its own file the way a file manager loads it.
TEST_F(ComServer, LoadedLibraryUnloadsOnlyWhenAllowed) {
  ornel::testing::TempDir dir;
  // The library is copied into a temporary folder and loaded from that file, giving a separate
  // copy with its own counters.
  auto module = frontend::ShellExtensionModule::load_file(testing::copy_library(dir / "lib"));
  ASSERT_TRUE(module) << module.error();
  EXPECT_TRUE(module->can_unload_now());
  auto factory = module->factory(kThumbnailProviderClsid);
  ASSERT_TRUE(factory);
  ComPtr<IThumbnailProvider> provider;
  ASSERT_EQ((*factory)->CreateInstance(nullptr, &IThumbnailProvider::iid, provider.put_void()),
            S_OK);
  // Releasing the held class object leaves the provider as the only thing keeping the loaded copy
  // in use.
  factory->reset();
  EXPECT_FALSE(module->can_unload_now());
  provider.reset();
  EXPECT_TRUE(module->can_unload_now());
  EXPECT_EQ(object_count(), 0u) << "the loaded copy keeps its own count";
}

}  // namespace
}  // namespace ornel::shellext
