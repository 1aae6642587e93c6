/*
 * Checks how the asset folder is chosen and how a single reference is resolved inside it. The
 * tests describe an installation with a Platform value: executable, module, bundle and working
 * folders plus environment variables, backed by temporary folders where something must exist. From
 * it candidates derives an ordered list of folders and get_base_dir picks one of them, while
 * normalize reduces a reference to a package-relative path. A Finder combines a Platform with a
 * base folder to answer must_find and join. One test changes Qt's process-wide search paths and
 * clears them before use, and the last one runs against the real staged package.
 */
#include "asset_finder/asset_finder.h"

#include <stdlib.h>

#include <QDir>
#include <QStringList>
#include <fstream>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "tests/support/fake_host.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
namespace af = asset_finder;
using Paths = std::vector<fs::path>;
using test_support::TempDir;

namespace {

// The host sees only the variables passed in vars, so an APPIMAGE set in the developer's own
// environment does not leak into a result. The bundle folder, search path and toolkit hooks keep
// their defaults until a test sets them on the returned value.
af::Platform platform(const fs::path& exe, const fs::path& module, const fs::path& cwd,
                      std::map<std::string, std::string> vars = {}) {
    af::Platform p;
    p.host = test_support::fake_host("linux", std::move(vars));
    p.exe_dir = exe;
    p.module_dir = module;
    p.cwd = cwd;
    return p;
}

}  // namespace

TEST(Candidates, PlainFolderAndBundleLayouts) {
    auto p = platform("/e/bin", "/h", "/w");
    // Order is preference. The executable folder is tried from its most nested form outwards,
    // whereas the module folder comes before its own QuibbCode child.
    EXPECT_EQ(af::candidates(p),
              (Paths{"/e/bin/_internal/QuibbCode", "/e/bin/_internal", "/e/bin/QuibbCode", "/e/bin", "/h",
                     "/h/QuibbCode", "/w"}));
    p.bundle_dir = "/b";
    // The trailing slash must not hide the match with /e/bin. Four bundle forms, four executable
    // forms and two module forms remain, ten entries instead of eleven.
    p.cwd = "/e/bin/";  // equal to the executable folder: dropped
    EXPECT_EQ(af::candidates(p),
              (Paths{"/b/_internal/QuibbCode", "/b/_internal", "/b/QuibbCode", "/b", "/e/bin/_internal/QuibbCode",
                     "/e/bin/_internal", "/e/bin/QuibbCode", "/e/bin", "/h", "/h/QuibbCode"}));
}

TEST(Candidates, MacApplicationBundle) {
    auto p = platform("/Apps/X.app/Contents/MacOS", "/h", "/w");
    const Paths got = af::candidates(p);
    // The three MacOS forms are the executable folder's own; Resources follows.
    EXPECT_EQ(got, (Paths{"/Apps/X.app/Contents/MacOS/_internal/QuibbCode", "/Apps/X.app/Contents/MacOS/_internal",
                          "/Apps/X.app/Contents/MacOS/QuibbCode", "/Apps/X.app/Contents/MacOS",
                          "/Apps/X.app/Contents/Resources/QuibbCode",
                          "/Apps/X.app/Contents/Resources/_internal/QuibbCode",
                          "/Apps/X.app/Contents/Resources/_internal", "/Apps/X.app/Contents/Resources", "/h",
                          "/h/QuibbCode", "/w"}));
    // With the executable one level below MacOS, its own four forms take indexes 0 to 3. The three
    // nested MacOS forms then follow at 4 to 6, and Resources starts at 7.
    p.exe_dir = "/A.app/Contents/MacOS/sub";
    const Paths deeper = af::candidates(p);
    ASSERT_GE(deeper.size(), 7u);
    EXPECT_EQ(deeper[4], "/A.app/Contents/MacOS/_internal/QuibbCode");
    EXPECT_EQ(deeper[6], "/A.app/Contents/MacOS/QuibbCode");
    EXPECT_EQ(deeper[7], "/A.app/Contents/Resources/QuibbCode");
}

TEST(Candidates, IosSearchPathAndAppImage) {
    auto p = platform("/e", "/h", "/w");
    p.host.platform = "ios";
    // Each entry is treated by its shape: /x/packages yields its QuibbCode child and itself, the
    // empty entry yields nothing, /y/QuibbCode is taken as it is, and /z/other is ignored.
    p.search_path = {"/x/packages", "", "/y/QuibbCode", "/z/other"};
    EXPECT_EQ(af::candidates(p),
              (Paths{"/e/_internal/QuibbCode", "/e/_internal", "/e/QuibbCode", "/e", "/x/packages/QuibbCode",
                     "/x/packages", "/y/QuibbCode", "/e/lib/runtime/packages/QuibbCode", "/e/lib/runtime/packages",
                     "/h", "/h/QuibbCode", "/w"}));

    TempDir mount;
    // The image file is not created; the folders are derived from the path in APPIMAGE, starting
    // at the folder that holds it.
    auto linux = platform("/e", "/h", "/w", {{"APPIMAGE", (mount.path() / "Tessaro.AppImage").string()}});
    const Paths got = af::candidates(linux);
    const fs::path l = mount.path() / "usr" / "lib" / "tessaro";
    // Only the tail is compared, because the image folders come after the usual seven entries.
    EXPECT_EQ(Paths(got.end() - 4, got.end()), (Paths{l / "_internal" / "QuibbCode", l / "_internal", l, mount.path()}));
    // An empty APPIMAGE counts as unset, which leaves four executable forms, two module forms and
    // the working folder.
    EXPECT_EQ(af::candidates(platform("/e", "/h", "/w", {{"APPIMAGE", ""}})).size(), 7u);
}

TEST(BaseDir, FirstPassFindsThePackageFolder) {
    TempDir t;
    const fs::path empty_exe = t.dir("exe");
    const fs::path module = t.dir("module");
    {
        // The less preferred folder is created first. Once bundle/_internal/QuibbCode exists as
        // well, the answer has to change, which shows that the order of the candidates decides and
        // not mere existence.
        auto p = platform(empty_exe, module, t.dir("cwd"));
        p.bundle_dir = t.dir("bundle");
        t.dir("bundle/QuibbCode");
        EXPECT_EQ(af::get_base_dir(p), t.path() / "bundle" / "QuibbCode");
        t.dir("bundle/_internal/QuibbCode");
        EXPECT_EQ(af::get_base_dir(p), t.path() / "bundle" / "_internal" / "QuibbCode");
    }
    // The module's own folder named QuibbCode, as in the runnable tree.
    const fs::path package = t.dir("stage/QuibbCode");
    // A candidate that is itself named QuibbCode is accepted directly, without a further QuibbCode
    // folder inside it.
    EXPECT_EQ(af::get_base_dir(platform(empty_exe, package, t.dir("cwd"))), package);
    // Links are resolved.
    fs::create_directory_symlink(t.path() / "stage", t.path() / "link");
    // The match is found as link/QuibbCode, yet the result must be the real stage/QuibbCode, so
    // callers get one spelling of the base however it was reached.
    EXPECT_EQ(af::get_base_dir(platform(t.path() / "link", module, t.dir("cwd"))), package);
}

TEST(BaseDir, EveryInstallLayout) {
    // Each row creates one package folder and lets place change just the Platform fields which
    // that layout needs. The first two rows change nothing because the default executable folder
    // already leads to them.
    const struct {
        const char* layout;
        const char* package;  // created below the temporary folder
        std::function<void(af::Platform&, const fs::path&)> place;
    } cases[] = {
        {"beside the executable", "exe/QuibbCode", [](af::Platform&, const fs::path&) {}},
        {"executable's _internal", "exe/_internal/QuibbCode", [](af::Platform&, const fs::path&) {}},
        {"macOS Resources", "X.app/Contents/Resources/QuibbCode",
         [](af::Platform& p, const fs::path& t) { p.exe_dir = t / "X.app/Contents/MacOS"; }},
        {"macOS Resources/_internal", "X.app/Contents/Resources/_internal/QuibbCode",
         [](af::Platform& p, const fs::path& t) { p.exe_dir = t / "X.app/Contents/MacOS"; }},
        {"iOS installed packages", "ios/packages/QuibbCode",
         [](af::Platform& p, const fs::path& t) {
             p.host.platform = "ios";
             p.search_path = {(t / "ios/packages").string()};
         }},
        {"iOS embedded runtime", "exe/lib/runtime/packages/QuibbCode",
         [](af::Platform& p, const fs::path&) { p.host.platform = "ios"; }},
        {"working directory", "work/QuibbCode", [](af::Platform& p, const fs::path& t) { p.cwd = t / "work"; }},
        {"application image", "mnt/usr/lib/tessaro/_internal/QuibbCode",
         [](af::Platform& p, const fs::path& t) {
             p.host = test_support::fake_host("linux", {{"APPIMAGE", (t / "mnt/Tessaro.AppImage").string()}});
         }},
    };
    for (const auto& c : cases) {
        // A fresh folder for each row keeps the package of one layout from satisfying the next.
        TempDir t;
        const fs::path package = t.dir(c.package);
        t.dir("exe");
        t.dir("X.app/Contents/MacOS");
        // The module folder exists but holds no package. A layout that is not searched would
        // therefore end in the fallback to this folder and fail the comparison.
        auto p = platform(t.path() / "exe", t.dir("module"), t.dir("elsewhere"));
        c.place(p, t.path());
        EXPECT_EQ(af::get_base_dir(p), package) << c.layout;
    }
}

TEST(BaseDir, SecondPassAndFallback) {
    TempDir t;
    const fs::path exe = t.dir("exe");
    const fs::path module = t.dir("module");
    // A folder holding only data does not qualify, so the search runs out and falls back to the
    // module folder. A folder holding sound does qualify, even though it is not named QuibbCode.
    t.dir("only_data/data");
    EXPECT_EQ(af::get_base_dir(platform(exe, module, t.path() / "only_data")), module);  // data is no marker
    t.dir("assets/sound");
    EXPECT_EQ(af::get_base_dir(platform(exe, module, t.path() / "assets")), t.path() / "assets");
}

TEST(Normalize, AssetReferencesBecomePackageRelative) {
    // Everything up to the first QuibbCode folder is cut, so /a/QuibbCode/b/QuibbCode/c keeps its
    // second one. The name must match in case and have something before it: QuibbCode/cards/1.png
    // stays whole. Outer blanks go, backslashes become slashes, repeated slashes collapse and
    // leading ones are dropped, but a drive letter stays. Web addresses pass through untouched,
    // backslashes included.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"cards/21.png", "cards/21.png"},
        {"/tmp/.mount_Ab12/usr/lib/tessaro/_internal/QuibbCode/sound/deal.ogg", "sound/deal.ogg"},
        {"C:\\Games\\QuibbCode\\fonts\\x.ttf", "fonts/x.ttf"},
        {"  images//icon.png ", "images/icon.png"},
        {"\xE3\x80\x80images\\\\icon.png\t", "images/icon.png"},
        {"http://host//a b", "http://host//a b"},
        {"https:\\x", "https:\\x"},
        {"/usr/share/pixmaps/x.png", "usr/share/pixmaps/x.png"},
        {"//srv/share/x.png", "srv/share/x.png"},
        {"C:/Other/x.png", "C:/Other/x.png"},
        {"d:\\Other\\x.png", "d:/Other/x.png"},
        {"/opt/QuibbCode", ""},
        {"/a/QuibbCode/b/QuibbCode/c", "b/QuibbCode/c"},
        {"QuibbCode/cards/1.png", "QuibbCode/cards/1.png"},
        {"/a/quibbcode/x", "a/quibbcode/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(af::normalize(c.in), c.out) << c.in;
    // A path value is not a web address.
    EXPECT_EQ(af::normalize(fs::path("http://host/x")), "http:/host/x");
    EXPECT_EQ(af::normalize(fs::path("/m/QuibbCode/cards/1.png")), "cards/1.png");
    // The plain conversion trims, turns backslashes into slashes and collapses repeats.
    EXPECT_EQ(af::to_posix_str(std::string_view(" a\\\\b//c ")), "a/b/c");
}

// Builds a small installed tree with three zones: assets below the base, extra/y.txt in the base's
// parent folder, and outside/x.png in neither. Tests use the zones to tell the lookup steps apart.
class MustFind : public ::testing::Test {
protected:
    void SetUp() override {
        base = t.dir("install/QuibbCode");
        for (auto f : {"cards/21.png", "cards/5.png", "cards/B.png", "cards/a b.png", "sound/deal.ogg", "fonts/x.ttf",
                       "images/icon.png"})
            t.file(fs::path("install/QuibbCode") / f);
        // An empty folder among the cards, so that the directory listing in the error message has
        // a folder to show too.
        t.dir("install/QuibbCode/cards/deck");
        t.file("install/extra/y.txt");
        t.file("outside/x.png");
    }

    // The base is handed to the Finder directly, so these tests do not depend on the folder
    // search. Without a lookup, no toolkit is asked.
    af::Finder finder(std::function<std::optional<std::string>(const std::string&)> lookup = {}) const {
        auto p = platform(t.path(), base, t.path());
        p.resource_lookup = std::move(lookup);
        return af::Finder(p, base);
    }

    // The marker text for a successful lookup makes a missing exception show up as a readable
    // mismatch in the caller's comparison.
    static std::string message_of(const af::Finder& f, const std::string& ref) {
        try {
            f.must_find(ref);
        } catch (const af::AssetNotFound& e) {
            return e.what();
        }
        return "(found)";
    }

    TempDir t;
    fs::path base;
};

TEST_F(MustFind, FindsExistingAssetsBelowTheBase) {
    const auto f = finder();
    // Folders count as assets too. A reference ending in the package folder normalizes to an empty
    // path and gives the base itself, and a parent step is resolved, so cards/../sound/deal.ogg
    // comes back without it.
    const struct {
        std::string ref;
        fs::path expected;
    } cases[] = {
        {"cards/21.png", base / "cards/21.png"},
        {"/tmp/.mount_Ab12/usr/lib/tessaro/_internal/QuibbCode/sound/deal.ogg", base / "sound/deal.ogg"},
        {"C:\\Games\\QuibbCode\\fonts\\x.ttf", base / "fonts/x.ttf"},
        {"  images//icon.png ", base / "images/icon.png"},
        {"cards", base / "cards"},
        {"/old/place/QuibbCode", base},
        {"extra/y.txt", t.path() / "install/extra/y.txt"},  // beside the base
        {"cards/../sound/deal.ogg", base / "sound/deal.ogg"},
    };
    for (const auto& c : cases) EXPECT_EQ(f.must_find(c.ref), c.expected.string()) << c.ref;
    EXPECT_EQ(f.must_find(fs::path("cards") / "5.png"), (base / "cards/5.png").string());
    // A web address is returned unchanged, without a file having to exist.
    EXPECT_EQ(f.must_find("https://cdn.example/a.png"), "https://cdn.example/a.png");
}

TEST_F(MustFind, AsksTheToolkitWithTheTextAsGiven) {
    std::vector<std::string> asked;
    // The lookup keeps a reference to asked, so that vector is declared first and outlives the
    // Finder.
    const auto f = finder([&](const std::string& name) -> std::optional<std::string> {
        asked.push_back(name);
        if (name == "icon") return "/registered/icon.png";
        return std::nullopt;
    });
    EXPECT_EQ(f.must_find("icon"), "/registered/icon.png");
    const std::string outside = (t.path() / "outside/x.png").string();
    // Not answered by the toolkit: looked up below the base as a relative path.
    EXPECT_THROW(f.must_find(outside), af::AssetNotFound);
    // Each reference reaches the toolkit once and before normalizing: the absolute path still has
    // its leading slash here.
    EXPECT_EQ(asked, (std::vector<std::string>{"icon", outside}));
    // The toolkit's own lookup answers an absolute path that exists.
    EXPECT_EQ(finder(af::toolkit_resource_lookup).must_find(outside), outside);
}

TEST_F(MustFind, NotFoundMessageListsTheFolder) {
    const auto f = finder();
    const fs::path parent = t.path() / "install";
    // Both tried paths are listed, then the folder that would hold the asset. Its entries are
    // sorted by character code, not by number or alphabet: 21.png before 5.png, and B.png before a
    // b.png.
    EXPECT_EQ(message_of(f, "cards/99.png"), "Asset not found: " + (base / "cards/99.png").string() +
                                                 "\nAlso tried: " + (parent / "cards/99.png").string() +
                                                 "\nDirectory contents of " + (base / "cards").string() +
                                                 ":\n21.png, 5.png, B.png, a b.png, deck");
    // When that folder does not exist either, the listing shows a placeholder and the caller still
    // gets AssetNotFound.
    EXPECT_EQ(message_of(f, "nosuchdir/x.png"), "Asset not found: " + (base / "nosuchdir/x.png").string() +
                                                    "\nAlso tried: " + (parent / "nosuchdir/x.png").string() +
                                                    "\nDirectory contents of " + (base / "nosuchdir").string() +
                                                    ":\n<unreadable>");
}

TEST_F(MustFind, IosInstalledPackagesAreSearchedLast) {
    t.file("ios/packages/QuibbCode/only_here.txt");
    auto p = platform(t.path(), base, t.path());
    p.search_path = {(t.path() / "ios/packages").string()};
    // On the default linux host the search path is not consulted, so the same Platform finds the
    // file only after the switch to ios.
    EXPECT_THROW(af::Finder(p, base).must_find("only_here.txt"), af::AssetNotFound);
    p.host.platform = "ios";
    EXPECT_EQ(af::Finder(p, base).must_find("only_here.txt"), (t.path() / "ios/packages/QuibbCode/only_here.txt").string());
}

TEST_F(MustFind, JoinResolvesBelowTheBase) {
    const auto f = finder();
    // join only builds a path and does not check that it exists. An absolute part replaces what
    // came before it, as with the / operator of std::filesystem::path.
    EXPECT_EQ(f.join({}), base);
    EXPECT_EQ(f.join({"cards", "21.png"}), base / "cards" / "21.png");
    EXPECT_EQ(f.join({"missing", "x"}), base / "missing" / "x");
    EXPECT_EQ(f.join({"cards", "/etc"}), fs::path("/etc"));
}

TEST_F(MustFind, RegistersTheFoldersWithTheToolkitInOrder) {
    // Qt keeps search paths for the whole process, so entries left by other code would break the
    // exact comparison below.
    QDir::setSearchPaths(af::RESOURCE_PREFIX, {});
    auto p = platform("/exe", base, t.path());
    p.bundle_dir = "/bundle";
    // Appending keeps the order of the calls, which lets the final list show the order of
    // registration.
    p.resource_register = [](const std::string& folder) {
        QDir::addSearchPath(af::RESOURCE_PREFIX, QString::fromStdString(folder));
    };
    af::Finder(p, base).init_toolkit_resources({"/extra/one", "/extra/two"});

    // The base and its subfolders come first, so they win over the other folders when a name
    // occurs twice. The bundle forms run from the outside inwards here, the reverse of their order
    // in candidates.
    QStringList expected{QString::fromStdString(base.string())};
    for (auto sub : af::SUBDIRS) expected << QString::fromStdString((base / sub).string());
    expected << "/bundle" << "/bundle/_internal" << "/bundle/_internal/QuibbCode" << "/exe" << "/extra/one"
             << "/extra/two";
    EXPECT_EQ(QDir::searchPaths(af::RESOURCE_PREFIX), expected);
    // The bare name is found through the registered cards folder, the name with a folder through
    // the base itself.
    EXPECT_EQ(af::toolkit_resource_lookup("21.png"), (base / "cards" / "21.png").string());
    EXPECT_EQ(af::toolkit_resource_lookup("sound/deal.ogg"), (base / "sound" / "deal.ogg").string());
    EXPECT_EQ(af::toolkit_resource_lookup("nothing.png"), std::nullopt);

    // Without the toolkit's registration nothing is registered.
    QDir::setSearchPaths(af::RESOURCE_PREFIX, {});
    p.resource_register = nullptr;
    af::Finder(p, base).init_toolkit_resources();
    EXPECT_TRUE(QDir::searchPaths(af::RESOURCE_PREFIX).isEmpty());
}

TEST(ProcessBase, TheRunnableTreesPackageFolder) {
    // The base is reported with links resolved, so the expected path is made canonical before
    // comparing.
    EXPECT_EQ(af::BASE(), fs::canonical(TESSARO_PACKAGE_DIR));
    EXPECT_EQ(af::must_find("data/VERSION"), (fs::canonical(TESSARO_PACKAGE_DIR) / "data" / "VERSION").string());
    EXPECT_EQ(af::join("cards"), fs::canonical(TESSARO_PACKAGE_DIR) / "cards");
}
