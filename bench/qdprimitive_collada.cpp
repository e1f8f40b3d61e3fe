/*
 * Times the loading of a large COLLADA document from disk. A generated grid is written once to a
 * temporary file, then each iteration constructs a loader, opens the file, notes how many models
 * came out and destroys the loader. Construction and destruction are therefore part of the
 * measured time, while generating the text is not. The file is removed after the last iteration.
 */
#include <benchmark/benchmark.h>

#include "qddaeloader.h"
#include "qderrorcontrol.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{

// A grid of 225 x 225 vertices: 100,352 triangles with positions and
// normals, one instance in the scene.
std::string gridDocument()
{
    constexpr int N = 225;
    std::ostringstream pos;
    std::ostringstream nrm;
    for (int y = 0; y < N; ++y)
    {
        for (int x = 0; x < N; ++x)
        {
            // A shallow wave keeps the sheet from being flat. The normals stay at 0 0 1
            // regardless, one per vertex, so positions and normals share the same numbering.
            pos << x * 0.1f << ' ' << y * 0.1f << ' ' << 0.2f * std::sin(x * 0.3f) * std::cos(y * 0.2f)
                << ' ';
            nrm << "0 0 1 ";
        }
    }
    std::ostringstream p;
    int triangles = 0;
    // Stops one short of the edge because each cell also uses the next row and column: 224 x 224
    // cells with two triangles each give 100,352.
    for (int y = 0; y + 1 < N; ++y)
    {
        for (int x = 0; x + 1 < N; ++x)
        {
            // The corners of one cell. At x = 1, y = 1 they are a = 226, b = 227, c = 451 and d =
            // 452.
            const int a = y * N + x;
            const int b = a + 1;
            const int c = a + N;
            const int d = c + 1;
            // Each index appears twice because the document declares two inputs, VERTEX at offset
            // 0 and NORMAL at offset 1, and both use the same number here.
            p << a << ' ' << a << ' ' << b << ' ' << b << ' ' << d << ' ' << d << ' ';
            p << a << ' ' << a << ' ' << d << ' ' << d << ' ' << c << ' ' << c << ' ';
            triangles += 2;
        }
    }
    // The counts must agree with the text built above: 225 x 225 x 3 = 151,875 floats in each
    // source, and the triangle total gathered in the cell loop.
    std::ostringstream doc;
    doc << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\"><asset/>"
           "<library_geometries><geometry id=\"g\" name=\"grid\"><mesh>"
           "<source id=\"p\"><float_array id=\"pa\" count=\""
        << N * N * 3 << "\">" << pos.str()
        << "</float_array></source><source id=\"n\"><float_array id=\"na\" count=\"" << N * N * 3 << "\">"
        << nrm.str()
        << "</float_array></source><vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
           "<triangles count=\""
        << triangles
        << "\" material=\"m\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
           "<input semantic=\"NORMAL\" source=\"#n\" offset=\"1\"/><p>"
        << p.str()
        << "</p></triangles></mesh></geometry></library_geometries>"
           "<library_visual_scenes><visual_scene id=\"s\"><node><instance_geometry url=\"#g\"/></node>"
           "</visual_scene></library_visual_scenes><scene><instance_visual_scene "
           "url=\"#s\"/></scene></COLLADA>\n";
    return doc.str();
}

void loadHundredThousandTriangles(benchmark::State& state)
{
    // Messages below warning level are filtered so that logging does not weigh on the timings.
    QDError::setDefaultLevel(QDError::LEVEL_WARN);
    // The process id in the name keeps benchmark processes running at once from writing to the
    // same file.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("qdprimitive_collada_" + std::to_string(::getpid()) + ".dae");
    {
        // The inner scope closes the stream, and so flushes it, before a loader opens the file.
        std::ofstream out(file);
        out << gridDocument();
    }
    QDModelLoader::JointTransformMap transforms;
    QDModelLoader::JointNameSet names;
    QDModelLoader::JointMap joints;
    std::size_t faces = 0;
    for (auto _ : state)
    {
        // The callbacks do nothing or return null or zero, which leaves the loader's own work as
        // the thing measured.
        auto* loader = new QDDAELoader(
            file.string(), QDModel::LOD_HIGH,
            [](QDModelLoader::scene&, QDModelLoader::model_list&, std::int32_t, void*) {},
            [](const std::string&, void*) -> QDJoint* { return nullptr; },
            [](QDImportMaterial&, void*) -> std::uint32_t { return 0; }, [](std::uint32_t, void*) {}, nullptr,
            transforms, names, joints, 110, 768, false);
        benchmark::DoNotOptimize(loader->OpenFile(file.string()));
        // Must be read before the loader is deleted. Each pass overwrites it, so the counter
        // reports the last load.
        faces = loader->mModelList.size();
        delete loader;
    }
    std::filesystem::remove(file);
    state.counters["models"] = double(faces);
}
BENCHMARK(loadHundredThousandTriangles)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
