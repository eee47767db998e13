// Memory cache of translated shaders. The key holds the whole source next to the kind, profile,
// entry, options and file name (errors name the file), so two sources that hash alike never share
// an entry.

#include "platform/shadercompiler/ShaderCompiler.h"

#include <mutex>
#include <unordered_map>

namespace platform::shadercompiler {

struct ShaderCache::State {
    std::mutex mutex;
    std::unordered_map<std::string, CompileResult> entries;

    template <typename Translate>
    CompileResult Lookup(std::string key, Translate translate)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (auto it = entries.find(key); it != entries.end())
                return it->second;
        }
        // Translation runs unlocked; two threads racing on one key both translate, one result stays.
        CompileResult result = translate();
        // A compiler that could not run is asked again next time.
        if (!result.verdict)
            return result;
        std::lock_guard<std::mutex> lock(mutex);
        return entries.try_emplace(std::move(key), std::move(result)).first->second;
    }
};

namespace {

std::string Key(char kind, std::initializer_list<std::string_view> parts)
{
    std::string key(1, kind);
    for (std::string_view p : parts) {
        key += std::to_string(p.size());
        key += ':';
        key += p;
    }
    return key;
}

}  // namespace

ShaderCache::ShaderCache() : state_(std::make_unique<State>()) {}
ShaderCache::~ShaderCache() = default;

CompileResult ShaderCache::CompileHlsl(std::string_view source, std::string_view entry, std::string_view profile,
                                       std::string_view fileName)
{
    return state_->Lookup(Key('h', {profile, entry, fileName, source}), [&] {
        return shadercompiler::CompileHlsl(source, entry, profile, fileName);
    });
}

CompileResult ShaderCache::AssembleShader(std::string_view source, std::string_view fileName,
                                          const AssembleOptions& options)
{
    const std::string cubes = std::to_string(options.cubeStages);
    return state_->Lookup(Key('a', {cubes, fileName, source}), [&] {
        return shadercompiler::AssembleShader(source, fileName, options);
    });
}

void ShaderCache::Clear()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->entries.clear();
}

}  // namespace platform::shadercompiler
