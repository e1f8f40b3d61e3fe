/*
 * Turns a dependency table into text and puts numbered vertices in an order where the source of an
 * edge precedes its target; a cycle surfaces as a Cycle exception.
 */
#include "qddependencies.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/exception.hpp>
#include <boost/graph/topological_sort.hpp>

#include <algorithm>
#include <iterator>
#include <sstream>

std::string QDDependenciesBase::describe(bool full) const
{
    std::ostringstream out;
    describe(out, full);
    return out.str();
}

QDDependenciesBase::VertexList QDDependenciesBase::topo_sort(std::size_t vertex_count,
                                                             const EdgeList& edges) const
{
    // Set-ordered out-edges make the search follow targets in ascending order
    // and count a repeated edge once.
    using Graph = boost::adjacency_list<boost::setS, boost::vecS, boost::directedS>;
    Graph graph(edges.begin(), edges.end(), vertex_count);
    VertexList finished;
    finished.reserve(vertex_count);
    try
    {
        boost::topological_sort(graph, std::back_inserter(finished));
    }
    catch (const boost::not_a_dag& e)
    {
        // The short description lists just the nodes that have constraints, the ones that can form
        // the cycle.
        QD_THROW(Cycle(std::string("QDDependencies cycle: ") + e.what() + "\n" + describe(false)));
    }
    // Boost emits a vertex after its targets: edges (0,1) and (1,2) finish as 2, 1, 0.
    std::reverse(finished.begin(), finished.end());
    return finished;
}
